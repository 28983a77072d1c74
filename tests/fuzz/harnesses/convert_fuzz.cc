// GBK to UTF-8 and back: what converts comes back to itself, either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding.h"

// Tries the same bytes first as GBK, then as UTF-8, and aborts if a conversion that succeeds
// cannot be undone byte for byte; a refused conversion is no failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once, on the first input, and reused for later ones.
  static labdesk::gbk_codec codec;
  if (!codec.ok()) abort();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (std::optional<std::string> utf8 = codec.to_utf8(bytes)) {
    std::optional<std::string> back = codec.from_utf8(*utf8);
    if (!back || *back != bytes) abort();
  }
  // No else: bytes such as ASCII are valid in both encodings.
  if (std::optional<std::string> gbk = codec.from_utf8(bytes)) {
    std::optional<std::string> back = codec.to_utf8(*gbk);
    if (!back || *back != bytes) abort();
  }
  return 0;
}
