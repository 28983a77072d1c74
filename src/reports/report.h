#ifndef LABDESK_REPORTS_REPORT_H_
#define LABDESK_REPORTS_REPORT_H_

#include "platform/console.h"
#include "platform/record_dir.h"
#include "reports/options.h"

namespace labdesk {

// The exit statuses of labdesk-report.
inline constexpr int report_complete = 0;  // every listed file was counted
inline constexpr int report_partial = 1;   // some were not, or the listing
                                           // was cut short
inline constexpr int report_wrong = 2;     // a wrong option, no directory

// Reports on the record files of `dir` as `opt` asks, only reading: the
// report goes to `out`, every listed file it could not count goes to `err`
// with its reason. Gives the exit status.
int run_report(const report_options& opt, record_dir& dir, output_sink& out,
               output_sink& err, console_encoding enc);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_REPORT_H_
