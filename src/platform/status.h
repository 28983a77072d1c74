#ifndef LABDESK_PLATFORM_STATUS_H_
#define LABDESK_PLATFORM_STATUS_H_

namespace labdesk {

// The outcome of a disk operation, and the system's reason when it has one:
// made where the failure happens, with its errno, and carried up as it is.
// Normal failures are values, never exceptions. Compares and switches as
// its code.
class [[nodiscard]] status {
 public:
  enum code {
    ok,
    not_found,  // no entry, or one that is not a regular file
    exists,     // an entry of that name is already there
    failed,     // the system refused: full disk, permission, I/O error
  };

  status(code c = ok, int error = 0) : code_(c), error_(error) {}
  operator code() const { return code_; }
  // ok is 0: a test of truth would read a success as a failure.
  explicit operator bool() const = delete;
  bool operator!() const = delete;
  // The errno behind a failure; 0 when there is none, or none is known.
  int error() const { return error_; }

 private:
  code code_;
  int error_;
};

// A failure of the system, with its reason `err` (an errno).
inline status failed_with(int err) { return status(status::failed, err); }

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_STATUS_H_
