// The report's store of versions: every text back as it went in, whatever
// its length, across the blocks it is kept in.

#include "counting/versions.h"

#include <algorithm>
#include <random>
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

// Sorted through keys of eight bytes, numbers come out as compared whole:
// numbers that share a long beginning, that begin one another, that hold
// the bytes 0 and 255, and the same number many times over.
TEST(SortByNumber, SortsAsComparingTheWholeNumbersDoes) {
  std::mt19937 random(7);
  const std::string bytes = std::string("\0\x01-.09az\xFF", 10);
  for (const std::string& shared :
       {std::string(), std::string("2018"), std::string("20180000000000"),
        std::string(1, '\0')}) {
    for (size_t count : {size_t{1}, size_t{2}, size_t{50}, size_t{5000}}) {
      std::vector<std::string> numbers;
      std::vector<int> ties;
      for (size_t i = 0; i < count; ++i) {
        std::string n = shared;
        size_t length = random() % 14;
        for (size_t k = 0; k < length; ++k) n += bytes[random() % bytes.size()];
        // Some a second time, some cut short: one begins another.
        if (i > 0 && random() % 4 == 0) n = numbers[random() % i];
        if (i > 0 && random() % 8 == 0) {
          const std::string& other = numbers[random() % i];
          n = other.substr(0, random() % (other.size() + 1));
        }
        numbers.push_back(n);
        ties.push_back(static_cast<int>(random() % 3));
      }
      auto tie = [&](uint32_t a, uint32_t b) {
        return ties[a] != ties[b] ? ties[a] < ties[b] : a < b;
      };
      std::vector<uint32_t> want(count);
      for (size_t i = 0; i < count; ++i) want[i] = static_cast<uint32_t>(i);
      std::vector<uint32_t> got = want;
      std::shuffle(got.begin(), got.end(), random);
      std::sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
        return numbers[a] != numbers[b] ? numbers[a] < numbers[b] : tie(a, b);
      });
      sort_by_number(
          &got, [&](uint32_t i) { return std::string_view(numbers[i]); }, tie);
      EXPECT_EQ(got, want) << count << " after \"" << shared << "\"";
    }
  }
}

}  // namespace
}  // namespace labdesk
