#ifndef LABDESK_PLATFORM_PARALLEL_SORT_H_
#define LABDESK_PLATFORM_PARALLEL_SORT_H_

#include <cstddef>
#include <string>
#include <vector>

namespace labdesk {

// Sorts `names` in byte order, as std::sort would, on up to `threads`
// threads where there are enough of them to be worth it, each sorting a
// range of names of its own. With no thread to be had, the calling thread
// does it all.
void sort_names(std::vector<std::string>* names, size_t threads);

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_PARALLEL_SORT_H_
