#ifndef LABDESK_PLATFORM_ERRORS_H_
#define LABDESK_PLATFORM_ERRORS_H_

#include <string>

namespace labdesk {

// The system's reason `err` (an errno) in a few GBK words, as people read
// it after a file's name: Chinese for the reasons a lab meets, glibc's own
// words for the rest.
std::string error_reason(int err);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_ERRORS_H_
