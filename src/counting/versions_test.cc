// The report's store of versions: every text back as it went in, whatever
// its length, across the blocks it is kept in.

#include "counting/versions.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace labdesk {
namespace {

TEST(VersionStore, GivesBackEveryTextAndTime) {
  // Sizes about where a size takes a second or third byte, and texts that
  // fill a block or need one of their own.
  const size_t sizes[] = {0, 1, 127, 128, 16383, 16384, 1 << 20, (1 << 20) + 1};
  std::vector<use> uses;
  for (size_t a : sizes)
    for (size_t b : {size_t{0}, size_t{6}, size_t{200}})
      uses.push_back({std::string(a % 300, 'n'), std::string(b, 'c'),
                      std::string(a, 'x'), static_cast<int64_t>(a),
                      static_cast<int64_t>(a + b)});
  // Enough small ones to span several blocks of versions.
  for (int i = 0; i < 40000; ++i)
    uses.push_back(
        {std::to_string(2018000000 + i), "180101", "\xD5\xC5", i, i + 30});
  version_store store;
  for (size_t i = 0; i < uses.size(); ++i)
    store.add(uses[i], i, fate::replaced, static_cast<int64_t>(i) * 7,
              static_cast<uint8_t>(i));
  ASSERT_EQ(store.size(), uses.size());
  for (size_t i = 0; i < uses.size(); ++i) {
    const version& v = store[i];
    use u = store.use_of(v);
    ASSERT_EQ(u.number, uses[i].number) << i;
    ASSERT_EQ(u.clas, uses[i].clas) << i;
    ASSERT_EQ(u.name, uses[i].name) << i;
    ASSERT_EQ(v.start, uses[i].start) << i;
    ASSERT_EQ(v.end, uses[i].end) << i;
    ASSERT_EQ(v.digest, i);
    ASSERT_EQ(v.when, static_cast<int64_t>(i) * 7);
    ASSERT_EQ(v.tie, static_cast<uint8_t>(i));
    ASSERT_EQ(v.what, fate::replaced);
  }
}

}  // namespace
}  // namespace labdesk
