#ifndef LABDESK_REPORTS_WRITER_KINDS_H_
#define LABDESK_REPORTS_WRITER_KINDS_H_

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/printer.h"
#include "reports/writers.h"

namespace labdesk {

// What the writers share: `minutes` as H:MM; `t` with each "{}" filled by
// the next of `values`, all UTF-8; a workbook's sheet (and a picture's
// title) for the rows of `by`, as 按日期.
std::string duration_text(int64_t minutes);
std::string filled(text t, std::initializer_list<std::string_view> values);
text sheet_text(grouping by);

// Each kind of writer that make_writer() gives, as it describes them.
std::unique_ptr<report_writer> make_table_writer(const report_layout& layout,
                                                 printer& out);
std::unique_ptr<report_writer> make_grid_writer(const report_layout& layout,
                                                printer& out);
std::unique_ptr<report_writer> make_csv_writer(const report_layout& layout,
                                               printer& out);
std::unique_ptr<report_writer> make_json_writer(const report_layout& layout,
                                                printer& out);
std::unique_ptr<report_writer> make_chart_writer(const report_layout& layout,
                                                 const report_heading& heading,
                                                 bool svg, printer& out,
                                                 printer& err);
std::unique_ptr<report_writer> make_xlsx_writer(const report_layout& layout,
                                                const xlsx_target& target,
                                                printer& err);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_WRITER_KINDS_H_
