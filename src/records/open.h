#ifndef LABDESK_RECORDS_OPEN_H_
#define LABDESK_RECORDS_OPEN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/record_dir.h"
#include "records/record.h"

namespace labdesk {

// Where the sign-in desk keeps the uses of students signed in, inside the
// record directory: one file a student, named by the number alone (no
// ".txt", so that nothing that lists records sees it), holding the first
// four lines of the record to be. An earlier desk moved forgotten ones to
// a subdirectory; the notes of uses closed as forgotten go to another.
inline constexpr std::string_view open_dir_name = "open";
inline constexpr std::string_view forgotten_dir_name = "forgotten";
inline constexpr std::string_view closed_dir_name = "closed";
// The notes' prefix in an archive, and the file of the desk's bounds.
inline constexpr std::string_view closed_prefix = "open/closed/";
inline constexpr std::string_view desk_file_name = ".labdesk-desk";

// A use that is open: its student and start.
struct open_use {
  std::string file;  // its name in open/ (or open/forgotten/)
  student s;
  int64_t start = 0;  // minutes since 1970, as a record's times count
};

// The bytes of the open use of `s`, signed in at s.b.
std::string open_use_bytes(const student& s);
// The open use the file `file` holds, or nothing when `bytes` is none.
std::optional<open_use> read_open_use(const std::string& file,
                                      std::string_view bytes);

// When an open use is forgotten: begun longer ago than `max_hours`, or
// once the first closing time after its start has passed.
struct desk_bounds {
  int64_t max_hours = 12;
  std::optional<int> closing;  // minutes into the day
  bool operator==(const desk_bounds&) const = default;
};

// The bytes of open/.labdesk-desk for `b`, and reading them back.
std::string desk_bounds_bytes(const desk_bounds& b);
std::optional<desk_bounds> read_desk_bounds(std::string_view bytes);
// The bounds the desk of `dir` runs with: its open/.labdesk-desk, else
// the defaults.
desk_bounds desk_bounds_of(record_dir& dir);

// Which bound closes a forgotten use.
enum class forgotten_bound { max_hours, closing };

// Where a forgotten use ends, and which bound ends it.
struct forgotten_end {
  int64_t end = 0;  // minutes since 1970
  forgotten_bound bound = forgotten_bound::max_hours;
};

// Where a use begun at `start` ends if forgotten: the earlier of its start
// plus the hours and the first closing time after its start (the closing
// when both fall together).
forgotten_end forgotten_end_of(const desk_bounds& b, int64_t start);
// Whether the use is forgotten at `now` (past that end), and its end then.
std::optional<forgotten_end> forgotten_at(const desk_bounds& b, int64_t start,
                                          int64_t now);

// The mark a report gives a use closed as forgotten, GBK.
std::string forgotten_mark(forgotten_bound b);

// The note of a use closed as forgotten, in open/closed/: the record's
// bytes, then a line with the mark.
std::string closed_note_bytes(std::string_view record, forgotten_bound b);
// The note's name: "NUMBER.YYYYMMDD-HHMMSS.txt", "-N" after the stamp from
// the second try on.
std::string closed_note_name(std::string_view number, const local_time& when,
                             int n);

// A use the desk closed as forgotten, as its note says.
struct closed_note {
  std::string number;
  int64_t start = 0, end = 0;
  forgotten_bound bound = forgotten_bound::max_hours;
  std::string record;  // the record's bytes
};
// The note the file `name` holds, or nothing when it is none.
std::optional<closed_note> read_closed_note(std::string_view name,
                                            std::string_view bytes,
                                            gbk_codec& codec);

// Whether the file `name` of `in` is empty: where a name is claimed by an
// empty file before the open use is renamed over it (exFAT through FUSE),
// the claim that a crash left, which holds no use.
bool is_empty_claim(record_dir& in, const std::string& name);

// Every open use of `in`, in order of sign-in; what is no open use (but a
// write in progress or an empty claim) goes into `not_uses`, when given.
// failed when `in` could not be listed whole.
status read_open_uses(record_dir& in, std::vector<open_use>* uses,
                      std::vector<std::string>* not_uses = nullptr);

// The open uses of `dir`, told apart by `bounds` at `now` (minutes since
// 1970): students present, and uses already forgotten.
struct open_count {
  size_t present = 0;
  size_t forgotten = 0;
  status read;  // failed when open/ could not be read to its end
  size_t all() const { return present + forgotten; }
};
// Nothing counted when there is no open/.
open_count count_open_uses(record_dir& dir, int64_t now);

// A local time as minutes since 1970 on the local calendar, as a record's
// times count.
int64_t minutes_of(const local_time& t);

}  // namespace labdesk

#endif  // LABDESK_RECORDS_OPEN_H_
