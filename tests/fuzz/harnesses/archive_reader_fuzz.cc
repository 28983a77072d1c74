// The archive reader over any bytes: it never crashes, keeps no member's
// data beyond its cap whatever size a header declares, and a member it
// gives whole has the declared size. The run's -malloc_limit_mb makes an
// allocation beyond the cap a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/tar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("archive", 0);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    abort();
  constexpr size_t cap = 1 << 20;
  labdesk::tar_reader in("/proc/self/fd/" + std::to_string(fd));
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
