// labdesk-report's option parser over any arguments (split at zero bytes):
// it never crashes, and every refusal is a usage error with a hint.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reports/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto enc = data[0] & 1 ? labdesk::console_encoding::gbk
                         : labdesk::console_encoding::utf8;
  std::vector<std::string> args(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0)
      args.emplace_back();
    else
      args.back().push_back(static_cast<char>(data[i]));
  }
  labdesk::parsed_options p = labdesk::parse_options(args, enc);
  using action = labdesk::parsed_options::action;
  if (p.what == action::wrong && p.hint.empty()) abort();
  if (p.what == action::report) {
    const labdesk::report_options& o = p.options;
    if (o.from_day && o.to_day && *o.from_day > *o.to_day) abort();
    if (o.price && (o.price->fen_per_minute < 0 ||
                    o.price->fen_per_minute > labdesk::max_fen_per_minute ||
                    o.price->block < 1 || o.price->minimum < 0))
      abort();
  }
  return 0;
}
