#ifndef LABDESK_RECORDS_HISTORY_H_
#define LABDESK_RECORDS_HISTORY_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/placing.h"
#include "platform/printer.h"
#include "platform/record_dir.h"

namespace labdesk {

// The subdirectory of a record directory that keeps every version of a
// record that left it, and the prefix of its files in an archive. Nothing
// that lists, searches or clears records looks inside it.
inline constexpr std::string_view history_dir_name = "history";
inline constexpr std::string_view history_prefix = "history/";

// Why a file of the history is there: a version that a modification
// replaced or a deletion removed; a version marked as never a use, or
// that mark taken back; a use brought in from an old log.
enum class left_why { replaced, deleted, withdrawn, reinstated, imported };

// The word a history file's name holds for `why`, as "replaced".
std::string_view why_word(left_why why);

// The name in the history of a version of the record file `record`
// ("NUMBER.txt") that left at `when` for `why`, for the `n`-th try:
// "NUMBER.YYYYMMDD-HHMMSS.WHY.txt", with "-N" after the time from the
// second try on. The stem keeps its bytes, whatever they are.
std::string history_name(std::string_view record, const local_time& when, int n,
                         left_why why);

// What the name of a history file says.
struct history_entry {
  std::string stem;  // the record file's name without ".txt"
  int64_t when = 0;  // seconds since 1970, as local time had it
  int n = 1;         // the try that gave the name
  left_why why = left_why::replaced;
};

// What keeps a name from being one that history_name() gives.
enum class history_name_fault {
  none,
  form,        // not STEM.YYYYMMDD-HHMMSS[-N].WHY.txt with a known WHY
  stamp,       // the stamp is no real moment (month 13, 25 o'clock)
  try_number,  // "-N" below 2, or with a leading zero
};

// Reads a name that history_name() gives into `out`, or says what is wrong.
history_name_fault read_history_name(std::string_view name, history_entry* out);
// read_history_name() as a value: nothing for any other name.
std::optional<history_entry> parse_history_name(std::string_view name);

// The names a version of `record` leaving at `when` for `why` may take in
// the history `in`, try after try: each try number is one that no file of
// that stem and second has, whatever its why, so that the order of two
// departures in one second stays in their names.
name_for_try free_history_names(record_dir& in, std::string_view record,
                                const local_time& when, left_why why);

// The history of one record directory as the operations that change
// records use it: made when first needed, and said once on `err` when it
// cannot be made or written, naming history/ and the system's reason.
// Its names take their time from `clock`.
class history {
 public:
  history(record_dir& dir, printer& err, local_clock clock);
  ~history();
  history(const history&) = delete;
  history& operator=(const history&) = delete;

  // Keeps the version that the record `name` is now, as having left now
  // for `why`: a deleted one leaves the directory for the history, a
  // replaced one stays where it is until its replacement takes its place.
  // ok with `placed` its name in the history; not_found when there is no
  // such record; failed, said on `err`, when it cannot be kept.
  status keep(std::string_view name, left_why why, std::string* placed);

  // Adds a copy of the file `from_name` of `from` to the history as a
  // version of the record `record` that left now for `why`, never
  // replacing a file; failed is said on `err`.
  status add_copy(record_dir& from, std::string_view from_name,
                  std::string_view record, left_why why, std::string* placed);

  // Takes a version that keep() placed out of the history again, as the
  // change that was to replace it failed.
  void take_back(const std::string& placed);

  // Replaces the record `name` with `with`, what it holds now kept already
  // in the history as `kept`. Where names are exchanged, a file another
  // station put there meanwhile, which the new one then took the place
  // of, goes into the history too, rather than away. Elsewhere another
  // station's rename just after may replace the new one in turn: exists
  // when it is then in no file, neither the record nor the history.
  status replace_kept(std::string_view name, const replacement& with,
                      const std::string& kept);

  // The names a version of `record` leaving now for `why` may take.
  name_for_try names_for(std::string_view record, left_why why);

  // The history as a directory, made when `make`; nothing, said on `err`
  // when it was to be made, when there is none.
  record_dir* dir(bool make);

  // The clock its names take their time from.
  const local_clock& clock() const { return clock_; }

 private:
  void say_failure(int error);
  // Whether the file `file` of the record directory is the version the
  // history holds as `kept`: the same file, or a copy of its bytes.
  bool is_kept(const std::string& file, const std::string& kept);
  // Whether another file of the history `in` is the file `kept` holds as
  // a version of `name`.
  static bool is_linked_elsewhere(record_dir& in, std::string_view name,
                                  const std::string& kept);
  // Whether the history `in` holds `bytes` as a version of `name`, as far
  // as it can be listed.
  static bool holds_version_of(record_dir& in, std::string_view name,
                               std::string_view bytes);

  record_dir& records_;
  printer& err_;
  local_clock clock_;
  std::unique_ptr<record_dir> dir_;
  int made_error_ = 0;  // why dir_ could not be opened or made
};

}  // namespace labdesk

#endif  // LABDESK_RECORDS_HISTORY_H_
