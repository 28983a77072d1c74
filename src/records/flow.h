#ifndef LABDESK_RECORDS_FLOW_H_
#define LABDESK_RECORDS_FLOW_H_

namespace labdesk {

// Whether an operation's caller goes on or the program ends (end of input or
// a quitting answer).
enum class flow { go_on, quit };

}  // namespace labdesk

#endif  // LABDESK_RECORDS_FLOW_H_
