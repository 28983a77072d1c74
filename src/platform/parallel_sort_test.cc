#include "platform/parallel_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace labdesk {
namespace {

// Names as a directory of records holds them, with prefixes of one
// another, bytes above 0x7F and the same name twice.
std::vector<std::string> names_of(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) {
    std::string name = std::to_string(2018000000 + rng() % (n + 1));
    if (rng() % 7 == 0) name.resize(rng() % name.size());
    if (rng() % 11 == 0) name += "\xD5\xC5";
    names.push_back(name + ".txt");
  }
  return names;
}

TEST(SortNames, GivesWhatStdSortGivesForEverySizeAndThreadCount) {
  for (size_t n : {0, 1, 2, 16383, 32768, 32769, 100001, 250000})
    for (size_t threads : {1, 2, 3, 8, 16}) {
      std::vector<std::string> names = names_of(n, static_cast<uint32_t>(n));
      std::vector<std::string> want = names;
      std::sort(want.begin(), want.end());
      sort_names(&names, threads);
      ASSERT_EQ(names, want) << n << " names, " << threads << " threads";
    }
}

}  // namespace
}  // namespace labdesk
