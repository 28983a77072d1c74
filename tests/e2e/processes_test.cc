// Several labdesk processes at once on one record directory.

#include <gtest/gtest.h>

#include "records/record.h"
#include "support/process.h"
#include "support/strings.h"
#include "support/temp_dir.h"

namespace labdesk {
namespace {

using testing::run_options;

// All eight children are started before the first is waited for, so their entries can overlap;
// each round races afresh in an empty directory.
TEST(Processes, EightAttendantsEnteringOneNumberMakeOneRecord) {
  for (int round = 0; round < 5; ++round) {
    testing::temp_dir tmp;
    std::vector<testing::child> children;
    for (int i = 0; i < 8; ++i) {
      run_options opt;
      opt.cwd = tmp.path().string();
      opt.input = "1 1 2018123456 180101 name" + std::to_string(i) +
                  " 2019 1 10 8 30 2019 1 10 10 5 0\n";
      children.push_back(testing::spawn_labdesk(opt));
    }
    std::string all;
    for (testing::child& c : children) {
      testing::run_result r = testing::finish(c);
      EXPECT_TRUE(r.exited && r.status == 0);
      all += r.output;
    }
    // Which child wins is not fixed, so the counts run over the joined outputs: 1 success and 7
    // refusals account for all 8.
    EXPECT_EQ(testing::occurrences(all, "の输入成功"), 1u);
    EXPECT_EQ(testing::occurrences(all, "之前存储过该同学信息"), 7u);
    auto files = testing::snapshot(tmp.path());
    // A temporary left beside the record fails this too, and stopping here keeps begin() off an
    // empty map.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->first, "2018123456.txt");
    // Exactly the record of one of the eight, whole.
    int whole = 0;
    for (int i = 0; i < 8; ++i) {
      student s{"2018123456",
                "180101",
                "name" + std::to_string(i),
                {"2019", "1", "10", "8", "30"},
                {"2019", "1", "10", "10", "5"}};
      // The names differ, so at most one i adds 1; bytes mixed from two entries would match none
      // and leave 0.
      whole += files.begin()->second == "file " + record_bytes(s);
    }
    EXPECT_EQ(whole, 1);
  }
}

}  // namespace
}  // namespace labdesk
