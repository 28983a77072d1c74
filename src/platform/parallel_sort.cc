#include "platform/parallel_sort.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/in_order.h"

namespace labdesk {

// The names are dealt into ranges of names by splitters drawn from a
// sample, moved into place by swaps, and each range sorted on a thread of
// its own: no second copy of the names, which a merge would need (a
// million names take 32 MB).
void sort_names(std::vector<std::string>* names, size_t threads) {
  std::vector<std::string>& v = *names;
  // Below this a range costs less than a thread's start.
  constexpr size_t least_range = 1 << 14;
  size_t ranges = std::min({threads, v.size() / least_range, size_t{255}});
  if (ranges < 2) {
    std::sort(v.begin(), v.end());
    return;
  }
  constexpr size_t sample_per_range = 64;
  std::vector<std::string_view> sample;
  for (size_t i = 0; i < ranges * sample_per_range; ++i)
    sample.push_back(v[i * v.size() / (ranges * sample_per_range)]);
  std::sort(sample.begin(), sample.end());
  std::vector<std::string> splitters;
  for (size_t r = 1; r < ranges; ++r)
    splitters.emplace_back(sample[r * sample_per_range]);
  // Range r holds the names from splitter r - 1 up to splitter r.
  std::vector<uint8_t> range_of(v.size());
  std::vector<size_t> begin(ranges + 1, 0);
  for (size_t i = 0; i < v.size(); ++i) {
    range_of[i] = static_cast<uint8_t>(
        std::upper_bound(splitters.begin(), splitters.end(), v[i]) -
        splitters.begin());
    ++begin[range_of[i] + 1];
  }
  for (size_t r = 0; r < ranges; ++r) begin[r + 1] += begin[r];
  std::vector<size_t> next(begin.begin(), begin.end() - 1);
  for (size_t r = 0; r < ranges; ++r)
    while (next[r] < begin[r + 1]) {
      size_t i = next[r];
      size_t home = range_of[i];
      if (home == r) {
        ++next[r];
        continue;
      }
      size_t j = next[home]++;
      std::swap(v[i], v[j]);
      std::swap(range_of[i], range_of[j]);
    }
  std::vector<uint8_t>().swap(range_of);
  in_order<bool>(
      ranges, {ranges, ranges},
      [&](size_t r) {
        std::sort(v.begin() + static_cast<std::ptrdiff_t>(begin[r]),
                  v.begin() + static_cast<std::ptrdiff_t>(begin[r + 1]));
        return true;
      },
      [](size_t, bool) {});
}

}  // namespace labdesk
