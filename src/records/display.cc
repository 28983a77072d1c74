/*
 * Prints a record's bytes as text, the count read sized by `bytes_for_chars(limit)` and the text
 * then cut to `limit` characters.
 */
#include "records/display.h"

#include <string>

#include "records/text_file.h"

namespace labdesk {

status show_record(console& con, record_dir& dir, std::string_view name,
                   access how, size_t limit) {
  std::string stored;
  status st = dir.read(name, how, bytes_for_chars(limit), &stored);
  if (st != status::ok) return st;
  con.print(text_mode_read(stored, limit));
  con.print("\n");
  return st;
}

}  // namespace labdesk
