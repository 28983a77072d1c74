#include "reports/pages.h"

namespace labdesk {

page_breaks plan_pages(const sheet_rows& s) {
  page_breaks b;
  // A row to spare: a printer's rounding of heights never makes a page
  // break before ours.
  double room = s.page_points - s.row_points;
  double used = s.title_points;
  auto new_page = [&](uint32_t row) {
    b.before.push_back(row);
    ++b.pages;
    used = s.row_points;  // the header again
  };
  for (uint32_t r = 1; r < s.rows_end; ++r) {
    if (used + s.row_points > room && r > s.header + 1) new_page(r);
    used += s.row_points;
  }
  double block = s.block_rows * s.row_points;
  if (s.block_rows == 0 || used + block <= room) return b;
  // The last row of the table goes with the total, unless it is alone on
  // its page already.
  uint32_t last = s.rows_end - 1;
  bool alone = !b.before.empty() && b.before.back() == last;
  new_page(last > s.header + 1 && !alone ? last : s.rows_end);
  return b;
}

}  // namespace labdesk
