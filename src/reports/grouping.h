#ifndef LABDESK_REPORTS_GROUPING_H_
#define LABDESK_REPORTS_GROUPING_H_

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "billing/amount.h"
#include "records/use.h"

namespace labdesk {

// What a report's rows are: one per class, day, month, hour of the day,
// student, day of the week, hour of the week or lab, or one per record
// (none).
enum class grouping {
  clas,
  day,
  month,
  hour,
  student,
  none,
  weekday,
  weekhour,
  lab
};

// Whether `by` spreads a use's minutes over hours or days, so that a use
// counts in several rows and bears no fee of its own there.
inline bool spread(grouping by) {
  return by == grouping::hour || by == grouping::weekday ||
         by == grouping::weekhour;
}

// What the rows of a report add up.
struct totals {
  int64_t records = 0;
  int64_t minutes = 0;
  amount fee = 0;
  // With the lab's seats: the seat-minutes it was open for what the row
  // covers.
  std::optional<int64_t> open = {};

  // Counts one use of `minutes`, billed `fee`.
  void add(int64_t use_minutes, amount use_fee) {
    ++records;
    minutes += use_minutes;
    fee += use_fee;
  }
};

// A value of a row's label columns, as it is: each writer shows it its own
// way, a spreadsheet as a date, a table as text.
struct label {
  enum class kind : uint8_t { text, moment, day, month, hour, weekday };
  kind what = kind::text;
  std::string text;   // GBK, for text
  int64_t value = 0;  // minutes since 1970 for a moment, day or month;
                      // 0 to 23 for an hour; 1 (Monday) to 7 for a weekday
  label() = default;
  label(std::string gbk) : text(std::move(gbk)) {}  // NOLINT: a text
  label(kind k, int64_t v) : what(k), value(v) {}
};

// `l` as the table and CSV show it, GBK: the text itself,
// "YYYY-MM-DD HH:MM", "YYYY-MM-DD", "YYYY-MM", "HH", or the weekday as
// 一 to 日 (CSV and JSON write its number instead).
std::string label_text(const label& l);

// One row of a report, whatever its format.
struct report_row {
  // The group, or a record's number, class, name, start and end; none for
  // the total row.
  std::vector<label> labels;
  totals sum;
  std::string note = {};  // GBK: the desk's mark of a use, or empty
  // By day and by hour of the week: the most in at once, and for a day the
  // minute that many were first in (minutes since 1970).
  std::optional<int64_t> peak = {}, peak_at = {};
};

// The minutes of `u` that fall in each hour of the day, over all its days.
std::array<int64_t, 24> minutes_by_hour(const use& u);

// The day of the week of a moment, minutes since 1970: 1 for Monday to 7.
int weekday_of(int64_t minutes);

// The hours of the week, Monday 00 to Sunday 23: index (weekday - 1) * 24
// + hour.
inline constexpr size_t week_hours = 7 * 24;

// The minutes of `u` that fall in each hour of the week, over all its
// weeks; a use over midnight is split there.
std::array<int64_t, week_hours> minutes_by_weekhour(const use& u);

// The row of one record: its number, class, name, start and end.
report_row row_of(const use& u, amount fee);

// The rows of a report by class, day or month, in byte order of the class
// or in time order; the 24 hours of the day; the 7 days of the week; or
// the hours of the week that any use touched, in the week's order. They
// are few, as a term has few classes and days; a row per student is made
// from the uses as they come, in order of number, and so held nowhere.
class groups {
 public:
  // `by` is class, day, month, hour, weekday or weekhour.
  explicit groups(grouping by) : by_(by) {}

  // Counts `u`, billed `fee`.
  void add(const use& u, amount fee);

  // Every row, in order: for hours all 24, used or not.
  std::vector<report_row> rows() const;

 private:
  struct group {
    std::vector<label> labels;
    totals sum;
  };

  grouping by_;
  // Ordered by time for days and months, by the bytes of the class.
  std::map<std::pair<int64_t, std::string>, group> groups_;
  std::array<totals, 24> hours_{};
  std::array<totals, week_hours> week_{};
  std::array<totals, 7> days_{};
};

}  // namespace labdesk

#endif  // LABDESK_REPORTS_GROUPING_H_
