#ifndef LABDESK_REPORTS_PAGES_H_
#define LABDESK_REPORTS_PAGES_H_

#include <cstdint>
#include <vector>

namespace labdesk {

// A sheet as it is to be printed, in rows counted from 0: its title block
// above the header row, its rows, and the block of the total and its
// signatures below them.
struct sheet_rows {
  uint32_t header = 0;      // the header row, repeated on every page
  uint32_t rows_end = 0;    // one past the last row of the table's body
  uint32_t block_rows = 0;  // the total and what follows it
  double title_points = 0;  // the height of row 0, the title
  double row_points = 0;    // the height of every other row
  double page_points = 0;   // the height a page holds, unscaled
};

// Where the pages of a sheet begin, and how many there are.
struct page_breaks {
  std::vector<uint32_t> before;  // each row that starts a page, after the first
  uint32_t pages = 1;
};

// The pages of `s`, each as full as it can be with a row to spare, the
// header row on each: the total and its block never split, and never on a
// page of their own when a row of the table can go with them.
page_breaks plan_pages(const sheet_rows& s);

}  // namespace labdesk

#endif  // LABDESK_REPORTS_PAGES_H_
