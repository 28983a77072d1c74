#ifndef LABDESK_RECORDS_TEXT_FILE_H_
#define LABDESK_RECORDS_TEXT_FILE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The line-end rule of record files: a line end is CR LF on disk and one LF
// when read, while positions count the bytes as stored.
namespace labdesk {

// `text` as stored: every LF written as CR LF, all other bytes unchanged.
std::string to_stored(std::string_view text);

// What a read of `stored` from its start delivers, at most `limit`
// characters: each CR LF as one LF, every other byte unchanged.
std::string text_mode_read(std::string_view stored, size_t limit);

// Bytes of a file that always suffice to deliver `chars` characters.
constexpr size_t bytes_for_chars(size_t chars) { return 2 * chars; }

// The positioned read of one line: the characters delivered from byte
// `offset` of `stored` up to the line end (not included) or the end.
// Nothing when not a single character can be read there.
std::optional<std::string_view> line_at(std::string_view stored, size_t offset);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_TEXT_FILE_H_
