#ifndef LABDESK_REPORTS_PEAKS_H_
#define LABDESK_REPORTS_PEAKS_H_

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "reports/grouping.h"

namespace labdesk {

// The most students in the lab at once, from the spans of their uses: one
// that ends at a minute and one that begins then are never in together,
// and a span of no minutes is in at no time.
class peaks {
 public:
  // For uses within the minutes `first` to `last` (since 1970): a count
  // for each minute where the span is short (a term, a year), four bytes a
  // minute; else each start and end, eight bytes each.
  peaks(int64_t first, int64_t last);
  peaks() : peaks(0, -1) {}

  // Counts the use from `start` to `end`, minutes since 1970, within the
  // span given.
  void add(int64_t start, int64_t end);

  // The most in at once in each hour of the week, over every week.
  std::array<int64_t, week_hours> by_weekhour();

  // The most in at once on a day, and the minute that many were first in.
  struct day_peak {
    int64_t most = 0;
    int64_t at = 0;  // minutes since 1970
  };
  // Each day anyone was in, days since 1970.
  std::map<int64_t, day_peak> by_day();

  // Sets each row's peak, the rows of `by` (day or weekhour); a day's
  // with the minute it began.
  void add_to(grouping by, std::vector<report_row>* rows);

 private:
  // Each span of time in which the count is the same: from, to, count.
  template <typename Each>
  void each_span(Each each);

  // Each start and end as its minute times two, and one more for a start:
  // eight bytes a change, and at one minute the ends sort first.
  std::vector<int64_t> changes_;
  bool sorted_ = true;
  // Or, over a short span, how many more are in at each minute from
  // `first_` than at the minute before.
  int64_t first_ = 0;
  std::vector<int32_t> steps_;
};

}  // namespace labdesk

#endif  // LABDESK_REPORTS_PEAKS_H_
