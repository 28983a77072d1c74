#include "reports/pages.h"

#include <gtest/gtest.h>

namespace labdesk {
namespace {

// Rows of 10 points on pages that hold 100: 90 with the row to spare. Row
// 0 is the title, row 1 blank, row 2 the header.
TEST(Pages, BreakBeforeAFullPageAndKeepTheTotalWithARow) {
  struct {
    const char* what;
    uint32_t rows_end, block;
    std::vector<uint32_t> before;
  } cases[] = {
      {"all on one page", 7, 2, {}},
      {"the body fills the page: its last row goes with the total", 9, 2, {8}},
      {"no total below", 9, 0, {}},
      {"many pages, the total fits on the last", 30, 2, {9, 17, 25}},
      {"the total goes over: the last row with it", 33, 2, {9, 17, 25, 32}},
      {"no rows at all", 3, 2, {}},
  };
  for (const auto& c : cases) {
    sheet_rows s;
    s.header = 2;
    s.rows_end = c.rows_end;
    s.block_rows = c.block;
    s.title_points = s.row_points = 10;
    s.page_points = 100;
    page_breaks b = plan_pages(s);
    EXPECT_EQ(b.before, c.before) << c.what;
    EXPECT_EQ(b.pages, c.before.size() + 1) << c.what;
  }
}

}  // namespace
}  // namespace labdesk
