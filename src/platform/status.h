#ifndef LABDESK_PLATFORM_STATUS_H_
#define LABDESK_PLATFORM_STATUS_H_

namespace labdesk {

// The outcome of a disk operation. Normal failures are values, never
// exceptions.
enum class status {
  ok,
  not_found,  // no entry, or one that is not a regular file
  exists,     // an entry of that name is already there
  failed,     // the system refused: full disk, size limit, I/O error
};

// Whether an operation's caller goes on or the program ends (end of input or
// a quitting answer).
enum class flow { go_on, quit };

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_STATUS_H_
