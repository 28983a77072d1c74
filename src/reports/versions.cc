#include "reports/versions.h"

#include <algorithm>
#include <new>

namespace labdesk {

// Versions in blocks of a fixed count; texts in blocks of 1 MiB, a text
// that is longer in a block of its own. A text's place is its block in the
// high bits and its offset in the low ones.
struct version_store::blocks {
  static constexpr size_t versions_per_block = 1 << 14;
  static constexpr size_t text_block_bits = 20;
  static constexpr size_t text_block_bytes = size_t{1} << text_block_bits;

  std::vector<std::unique_ptr<version[]>> versions;
  std::vector<std::string> texts;

  uint32_t put_text(std::string_view a, std::string_view b,
                    std::string_view c) {
    size_t n = a.size() + b.size() + c.size();
    if (texts.empty() || texts.back().size() + n > text_block_bytes) {
      if (texts.size() >= (size_t{1} << (32 - text_block_bits)))
        throw std::bad_alloc();
      texts.emplace_back();
      texts.back().reserve(std::max(n, text_block_bytes));
    }
    std::string& block = texts.back();
    uint32_t at = static_cast<uint32_t>(
        ((texts.size() - 1) << text_block_bits) | block.size());
    block.append(a).append(b).append(c);
    return at;
  }

  std::string_view text_at(uint32_t at, size_t skip, size_t size) const {
    const std::string& block = texts[at >> text_block_bits];
    size_t offset = at & (text_block_bytes - 1);
    return std::string_view(block).substr(offset + skip, size);
  }
};

version_store::version_store() : blocks_(new blocks) {}
version_store::~version_store() = default;

void version_store::add(const use& u, uint64_t digest, fate what, int64_t when,
                        uint8_t tie) {
  size_t b = size_ / blocks::versions_per_block;
  if (b == blocks_->versions.size())
    blocks_->versions.emplace_back(new version[blocks::versions_per_block]);
  version& v = blocks_->versions[b][size_ % blocks::versions_per_block];
  v.digest = digest;
  v.start = u.start;
  v.end = u.end;
  v.when = when;
  v.text = blocks_->put_text(u.number, u.clas, u.name);
  v.number_size = static_cast<uint16_t>(u.number.size());
  v.clas_size = static_cast<uint32_t>(u.clas.size());
  v.name_size = static_cast<uint32_t>(u.name.size());
  v.what = what;
  v.tie = tie;
  ++size_;
}

version& version_store::operator[](size_t i) {
  return blocks_->versions[i / blocks::versions_per_block]
                          [i % blocks::versions_per_block];
}

const version& version_store::operator[](size_t i) const {
  return blocks_->versions[i / blocks::versions_per_block]
                          [i % blocks::versions_per_block];
}

std::string_view version_store::number(const version& v) const {
  return blocks_->text_at(v.text, 0, v.number_size);
}

std::string_view version_store::clas(const version& v) const {
  return blocks_->text_at(v.text, v.number_size, v.clas_size);
}

std::string_view version_store::name(const version& v) const {
  return blocks_->text_at(v.text, v.number_size + v.clas_size, v.name_size);
}

use version_store::use_of(const version& v) const {
  return use{std::string(number(v)), std::string(clas(v)), std::string(name(v)),
             v.start, v.end};
}

namespace {

// Whether sighting `a` is later than `b`: the time, then what left (a
// history file) over what was seen there, then the tie.
bool later(const version& a, const version& b) {
  if (a.when != b.when) return a.when > b.when;
  bool a_left = a.what != fate::current, b_left = b.what != fate::current;
  if (a_left != b_left) return a_left;
  return a.tie > b.tie;
}

// One entry per number and bytes, each with its latest sighting, in order
// of number, the newest first within each number.
std::vector<uint32_t> merge_sightings(version_store& store) {
  std::vector<uint32_t> order;
  order.reserve(store.size());
  for (size_t i = 0; i < store.size(); ++i)
    if (store[i].what != fate::dropped)
      order.push_back(static_cast<uint32_t>(i));
  auto before = [&](uint32_t x, uint32_t y) {
    const version &a = store[x], &b = store[y];
    if (int c = store.number(a).compare(store.number(b))) return c < 0;
    if (a.digest != b.digest) return a.digest < b.digest;
    return later(a, b);
  };
  // One directory's records come in the order of their names already.
  if (!std::is_sorted(order.begin(), order.end(), before))
    std::sort(order.begin(), order.end(), before);
  std::vector<uint32_t> merged;
  merged.reserve(order.size());
  for (uint32_t i : order) {
    if (!merged.empty()) {
      const version &a = store[merged.back()], &b = store[i];
      if (a.digest == b.digest && store.number(a) == store.number(b))
        continue;  // an earlier sighting of the version just kept
    }
    merged.push_back(i);
  }
  return merged;
}

}  // namespace

namespace {

// Whether two uses overlap: one starts before the other ends. Touching ends
// are two uses; the same span twice is one.
bool overlap(const version& a, const version& b) {
  return (a.start < b.end && b.start < a.end) ||
         (a.start == b.start && a.end == b.end);
}

// Of the versions of one number, newest first, those that count: a version
// whose span overlaps that of a newer one that is not itself superseded is
// superseded; a deleted one supersedes, but does not count.
void supersede(version_store& store, std::vector<uint32_t>& versions,
               std::vector<uint32_t>* counted) {
  std::stable_sort(
      versions.begin(), versions.end(),
      [&](uint32_t x, uint32_t y) { return later(store[x], store[y]); });
  std::vector<uint32_t> standing;
  for (uint32_t i : versions) {
    const version& v = store[i];
    bool superseded = false;
    for (uint32_t k : standing) superseded = superseded || overlap(store[k], v);
    if (superseded) continue;
    standing.push_back(i);
    if (v.what != fate::deleted) counted->push_back(i);
  }
}

}  // namespace

std::vector<uint32_t> counted_versions(version_store& store) {
  std::vector<uint32_t> merged = merge_sightings(store);
  std::vector<uint32_t> counted, of_number;
  counted.reserve(merged.size());
  for (size_t from = 0; from < merged.size();) {
    size_t to = from + 1;
    std::string_view number = store.number(store[merged[from]]);
    while (to < merged.size() && store.number(store[merged[to]]) == number)
      ++to;
    if (to == from + 1) {
      // One version of the number, as most are: it counts unless deleted.
      if (store[merged[from]].what != fate::deleted)
        counted.push_back(merged[from]);
    } else {
      of_number.assign(merged.begin() + from, merged.begin() + to);
      size_t first = counted.size();
      supersede(store, of_number, &counted);
      // Each number's uses by their start.
      std::stable_sort(counted.begin() + first, counted.end(),
                       [&](uint32_t x, uint32_t y) {
                         return store[x].start < store[y].start;
                       });
    }
    from = to;
  }
  return counted;
}

}  // namespace labdesk
