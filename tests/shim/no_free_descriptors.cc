// Preloaded into labdesk to take every free file descriptor once the
// program is loaded, as another part of a crowded system might: then
// neither the locale nor the converter can be opened.

#include <fcntl.h>

namespace {

__attribute__((constructor)) void take_every_descriptor() {
  while (open("/dev/null", O_RDONLY) >= 0) {
  }
}

}  // namespace
