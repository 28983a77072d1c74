// The archive reader over any bytes: it never crashes, keeps no member's
// data beyond its cap whatever size a header declares, and a member it
// gives whole has the declared size. The run's -malloc_limit_mb makes an
// allocation beyond the cap a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/tar.h"
#include "support/string_streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t cap = 1 << 20;
  labdesk::testing::string_reader file(
      std::string(reinterpret_cast<const char*>(data), size));
  labdesk::tar_reader in(file);
  labdesk::tar_member m;
  for (int i = 0; in.ok() && i < 10000; ++i) {
    labdesk::status st = in.next(cap, &m);
    if (st != labdesk::status::ok) break;
    if (m.bytes.size() > cap) abort();
    if (!m.bytes.empty() && static_cast<int64_t>(m.bytes.size()) != m.size)
      abort();
  }
  return 0;
}
