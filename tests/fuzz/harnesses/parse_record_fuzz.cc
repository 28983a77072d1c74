// parse_record never crashes, and what it accepts the writer writes back:
// to the same bytes when they end their lines in CR LF, as labdesk writes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  labdesk::student s;
  if (labdesk::parse_record(bytes, &s) != labdesk::record_fault::none) return 0;
  std::string written = labdesk::record_bytes(s);
  labdesk::student again;
  if (labdesk::parse_record(written, &again) != labdesk::record_fault::none)
    abort();
  if (labdesk::record_bytes(again) != written) abort();
  size_t lone_lf = 0;
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++lone_lf;
  if (lone_lf == 0 && written != bytes) abort();
  return 0;
}
