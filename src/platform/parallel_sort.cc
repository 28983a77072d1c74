#include "platform/parallel_sort.h"

#include <algorithm>

#include "platform/in_order.h"

namespace labdesk {

void sort_names(std::vector<std::string>* names, size_t threads) {
  // Below this a run costs less than a thread's start.
  constexpr size_t least_run = 1 << 14;
  size_t runs = 1;
  while (runs * 2 <= threads && names->size() / (runs * 2) >= least_run)
    runs *= 2;
  auto at = [&](size_t run) {
    return names->begin() +
           static_cast<std::ptrdiff_t>(names->size() * run / runs);
  };
  if (runs == 1) {
    std::sort(names->begin(), names->end());
    return;
  }
  auto each = [&](size_t count, auto step) {
    in_order<bool>(
        count, {count, count},
        [&](size_t i) {
          step(i);
          return true;
        },
        [](size_t, bool) {});
  };
  each(runs, [&](size_t i) { std::sort(at(i), at(i + 1)); });
  // Merged here: a merge's buffer taken on another thread would stay in
  // that thread's heap for the rest of the run.
  for (size_t width = 1; width < runs; width *= 2)
    for (size_t first = 0; first < runs; first += 2 * width)
      std::inplace_merge(at(first), at(first + width), at(first + 2 * width));
}

}  // namespace labdesk
