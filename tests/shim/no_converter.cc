// Preloaded to play a system without the GBK converter: every iconv_open
// fails, as it does where the gconv modules are not installed.

#include <errno.h>
#include <iconv.h>

extern "C" iconv_t iconv_open(const char*, const char*) {
  errno = EINVAL;
  return reinterpret_cast<iconv_t>(-1);
}
