// An old log over any bytes, CSV or a workbook: it never crashes, finds
// its heads in the first rows or gives up, and every row it takes is a
// record that reads back as one of the number it names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "import/log_source.h"
#include "import/log_table.h"
#include "records/use.h"
#include "support/string_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  labdesk::testing::string_reader file(
      std::string(reinterpret_cast<const char*>(data), size));
  static labdesk::gbk_codec codec;
  std::unique_ptr<labdesk::log_source> log = labdesk::open_log(file, {});
  labdesk::log_row row;
  std::optional<labdesk::log_columns> columns;
  for (int i = 0; i < 100000 && log->next(&row) == labdesk::status::ok; ++i) {
    if (!columns) {
      columns = labdesk::columns_of(row);
      continue;
    }
    for (bool overnight : {false, true}) {
      labdesk::judged_row j =
          labdesk::judge_row(row, *columns, log->date1904(), overnight, codec);
      if (j.fault != labdesk::row_fault::none) continue;
      labdesk::student s;
      labdesk::use u;
      if (!labdesk::read_use(labdesk::record_file_name(j.s.id), j.bytes, codec,
                             &s, &u)
               .ok() ||
          u.end < u.start)
        abort();
    }
  }
  return 0;
}
