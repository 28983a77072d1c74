#ifndef LABDESK_COUNTING_VERSIONS_H_
#define LABDESK_COUNTING_VERSIONS_H_

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/use.h"

namespace labdesk {

// What a sighting of a version says became of it.
enum class fate : uint8_t {
  current,     // it is the record (of a directory now, or of an archive then)
  replaced,    // a history file: a modification replaced it, or an import
  deleted,     // a history file: it was deleted
  withdrawn,   // a history file: marked as never a use
  reinstated,  // a history file: that mark taken back
  dropped,     // no version at all: a later member of its archive has its name
};

// When a record of a directory was last seen: now, later than any time.
inline constexpr int64_t seen_now = std::numeric_limits<int64_t>::max();

// One version of a record, as the report keeps it: a student number and
// the digest of its bytes, the use it stands for, and its latest sighting.
// Forty bytes, as a term may hold a million of them.
struct version {
  uint64_t digest = 0;
  int64_t start = 0;  // the use, in minutes since 1970
  int64_t end = 0;
  int64_t when = 0;   // seconds since 1970 of the sighting, or seen_now
  uint32_t text = 0;  // where its number, class and name stand in the store
  fate what = fate::current;
  uint8_t tie = 0;  // among sightings of one moment, the later one higher
  int64_t minutes() const { return end - start; }
};

// Every version the sources hold. Versions and texts are kept in blocks
// that never move, so a million of them cost no copying as they come.
class version_store {
 public:
  version_store();
  ~version_store();
  version_store(const version_store&) = delete;
  version_store& operator=(const version_store&) = delete;

  // Keeps the version of the use `u`, read from bytes of digest `digest`,
  // with its sighting.
  void add(const use& u, uint64_t digest, fate what, int64_t when,
           uint8_t tie = 0);

  size_t size() const { return size_; }
  version& operator[](size_t i);
  const version& operator[](size_t i) const;

  std::string_view number(const version& v) const;
  std::string_view clas(const version& v) const;
  std::string_view name(const version& v) const;
  // The use of `v`, its texts copied out.
  use use_of(const version& v) const;

 private:
  struct blocks;
  std::unique_ptr<blocks> blocks_;
  size_t size_ = 0;
};

// The eight bytes of `number` from `from` on, as a key whose order is
// theirs: a number that ends is as if followed by zeros.
uint64_t number_key(std::string_view number, size_t from);

// Sorts `*order` by the number `number_of(i)` of each i, and among those of
// one number by `tie`. The numbers are compared through keys of the eight
// bytes after what all of them begin with, made in one pass: compared
// through a store in another order, each comparison costs cache misses.
template <typename number_fn, typename tie_fn>
void sort_by_number(std::vector<uint32_t>* order, number_fn number_of,
                    tie_fn tie) {
  if (order->empty()) return;
  std::string_view common = number_of((*order)[0]);
  for (uint32_t i : *order) {
    std::string_view n = number_of(i);
    size_t k = 0;
    while (k < common.size() && k < n.size() && common[k] == n[k]) ++k;
    common = common.substr(0, k);
  }
  struct keyed {
    uint64_t key;
    uint32_t at;
  };
  std::vector<keyed> keys;
  keys.reserve(order->size());
  for (uint32_t i : *order)
    keys.push_back({number_key(number_of(i), common.size()), i});
  std::sort(keys.begin(), keys.end(), [&](const keyed& a, const keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    if (int c = number_of(a.at).compare(number_of(b.at))) return c < 0;
    return tie(a.at, b.at);
  });
  for (size_t j = 0; j < keys.size(); ++j) (*order)[j] = keys[j].at;
}

// The versions that count, as indices into `store`: every version of a
// number and bytes is one version, its latest sighting deciding its fate
// (a withdrawal leaves it out altogether, unless a reinstatement or a
// sighting as a record comes later); then, per number, from the newest to
// the oldest, a version whose span overlaps that of a newer version that
// is not itself superseded is superseded; a version that is neither
// superseded nor deleted counts. At one moment a version seen current is
// newer than another that left then, a departure newer than a sighting of
// its own bytes, and among departures the later try. In order of number,
// start, then end.
std::vector<uint32_t> counted_versions(version_store& store);

}  // namespace labdesk

#endif  // LABDESK_COUNTING_VERSIONS_H_
