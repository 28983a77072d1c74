#ifndef LABDESK_REPORTS_GROUPING_H_
#define LABDESK_REPORTS_GROUPING_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "billing/fee.h"
#include "reports/options.h"
#include "reports/use.h"

namespace labdesk {

// What the rows of a report add up.
struct totals {
  int64_t records = 0;
  int64_t minutes = 0;
  amount fee = 0;
};

// The minutes of `u` that fall in each hour of the day, over all its days.
std::array<int64_t, 24> minutes_by_hour(const use& u);

// The rows of a grouped report, one per class, day or month, in byte order
// of the class or in time order; or the 24 hours of the day.
class groups {
 public:
  explicit groups(grouping by) : by_(by) {}

  // Counts `u`, billed `fee`.
  void add(const use& u, amount fee);

  struct row {
    std::string label;  // GBK: the class, "YYYY-MM-DD", "YYYY-MM" or "08"
    totals sum;
  };
  // Every row, in order: for hours all 24, used or not.
  std::vector<row> rows() const;

 private:
  grouping by_;
  // Ordered by time for days and months, by the class's bytes for classes.
  std::map<std::pair<int64_t, std::string>, row> rows_;
  std::array<totals, 24> hours_{};
};

}  // namespace labdesk

#endif  // LABDESK_REPORTS_GROUPING_H_
