#include "records/text_file.h"

namespace labdesk {

std::string to_stored(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string text_mode_read(std::string_view stored, size_t limit) {
  std::string out;
  for (size_t i = 0; i < stored.size() && out.size() < limit; ++i) {
    if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n')
      ++i;
    out.push_back(stored[i]);
  }
  return out;
}

std::optional<std::string_view> line_at(std::string_view stored,
                                        size_t offset) {
  if (offset >= stored.size()) return std::nullopt;
  std::string_view rest = stored.substr(offset);
  std::string_view line = rest.substr(0, rest.find('\n'));
  // The CR of a CR LF pair belongs to the line end; the LF itself may be
  // the byte at `offset`, which gives an empty line.
  if (line.size() < rest.size() && !line.empty() && line.back() == '\r')
    line.remove_suffix(1);
  return line;
}

}  // namespace labdesk
