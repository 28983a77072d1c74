#include "counting/versions.h"

#include <algorithm>
#include <new>
#include <optional>

namespace labdesk {

namespace {

void put_size(std::string& to, size_t n) {
  for (; n >= 0x80; n >>= 7) to.push_back(static_cast<char>((n & 0x7f) | 0x80));
  to.push_back(static_cast<char>(n));
}

size_t take_size(std::string_view& from) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char c = static_cast<unsigned char>(from.front());
    from.remove_prefix(1);
    n |= static_cast<size_t>(c & 0x7f) << shift;
    if (c < 0x80) return n;
  }
}

}  // namespace

// Versions in blocks of a fixed count; texts in blocks of 1 MiB, a text
// that is longer in a block of its own. A text's place is its block in the
// high bits and its offset in the low ones. The number, class and name
// follow each other, each after its size, seven bits a byte.
struct version_store::blocks {
  static constexpr size_t versions_per_block = 1 << 14;
  static constexpr size_t text_block_bits = 20;
  static constexpr size_t text_block_bytes = size_t{1} << text_block_bits;

  std::vector<std::unique_ptr<version[]>> versions;
  std::vector<std::string> texts;

  uint32_t put_text(std::string_view a, std::string_view b,
                    std::string_view c) {
    size_t n = 3 * 5 + a.size() + b.size() + c.size();  // at most
    if (texts.empty() || texts.back().size() + n > text_block_bytes) {
      if (texts.size() >= (size_t{1} << (32 - text_block_bits)))
        throw std::bad_alloc();
      texts.emplace_back();
      texts.back().reserve(std::max(n, text_block_bytes));
    }
    std::string& block = texts.back();
    uint32_t at = static_cast<uint32_t>(
        ((texts.size() - 1) << text_block_bits) | block.size());
    for (std::string_view t : {a, b, c}) {
      put_size(block, t.size());
      block.append(t);
    }
    return at;
  }

  // The `k`th text (number, class, name) of the version at `at`.
  std::string_view text_at(uint32_t at, int k) const {
    std::string_view rest = std::string_view(texts[at >> text_block_bits])
                                .substr(at & (text_block_bytes - 1));
    for (int i = 0; i < k; ++i) rest.remove_prefix(take_size(rest));
    return rest.substr(0, take_size(rest));
  }
};

static_assert(sizeof(version) <= 40, "a million versions in 40 MB");

uint64_t number_key(std::string_view number, size_t from) {
  uint64_t key = 0;
  for (size_t at = from; at < from + 8; ++at)
    key = key << 8 |
          (at < number.size() ? static_cast<unsigned char>(number[at]) : 0u);
  return key;
}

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
  return blocks_->text_at(v.text, 0);
}

std::string_view version_store::clas(const version& v) const {
  return blocks_->text_at(v.text, 1);
}

std::string_view version_store::name(const version& v) const {
  return blocks_->text_at(v.text, 2);
}

use version_store::use_of(const version& v) const {
  return use{std::string(number(v)), std::string(clas(v)), std::string(name(v)),
             v.start, v.end};
}

namespace {

bool is_departure(fate f) { return f != fate::current; }

// Whether sighting `a` is later than `b` of the same bytes: the time, then
// what left (a history file) over what was seen there, unless the record
// was seen after a later try of that second (its tie, the try of another
// version's departure it replaced), then the tie.
bool later_sighting(const version& a, const version& b) {
  if (a.when != b.when) return a.when > b.when;
  bool a_left = is_departure(a.what), b_left = is_departure(b.what);
  if (a_left != b_left) return a_left ? a.tie >= b.tie : a.tie > b.tie;
  return a.tie > b.tie;
}

// Whether version `a` is newer than `b`, another version of its number:
// the time, then a version seen current over one that left then (it
// replaced it), then the tie. Names from before the tries were counted
// over every why give a replaced and a deleted version of one second the
// same try: the replaced one is then newer, as it always was.
bool newer_version(const version& a, const version& b) {
  if (a.when != b.when) return a.when > b.when;
  bool a_left = is_departure(a.what), b_left = is_departure(b.what);
  if (a_left != b_left) return b_left;
  if (a.tie != b.tie) return a.tie > b.tie;
  return a.what == fate::replaced && b.what == fate::deleted;
}

// What the sightings order[from, to) of one version, newest first, say
// became of it: the latest, but a withdrawal leaves it out, and a
// reinstatement gives it back what it was before (a replaced version
// stands where it left); nothing when it takes no part.
std::optional<uint32_t> evidence(version_store& store,
                                 const std::vector<uint32_t>& order,
                                 size_t from, size_t to) {
  fate latest = store[order[from]].what;
  if (latest == fate::withdrawn) return std::nullopt;
  if (latest != fate::reinstated) return order[from];
  for (size_t i = from + 1; i < to; ++i) {
    fate f = store[order[i]].what;
    if (f != fate::withdrawn && f != fate::reinstated) return order[i];
  }
  // Nothing left of where it stood but the reinstatement itself.
  store[order[from]].what = fate::replaced;
  return order[from];
}

// One entry per number and bytes, each with its latest sighting, in order
// of number.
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
    return later_sighting(a, b);
  };
  // A store in the order of its numbers needs no sort.
  if (!std::is_sorted(order.begin(), order.end(), before))
    sort_by_number(
        &order, [&](uint32_t i) { return store.number(store[i]); },
        [&](uint32_t x, uint32_t y) {
          const version &a = store[x], &b = store[y];
          if (a.digest != b.digest) return a.digest < b.digest;
          return later_sighting(a, b);
        });
  // Each version is written over the sightings already weighed.
  size_t merged = 0;
  auto same_version = [&](uint32_t x, uint32_t y) {
    const version &a = store[x], &b = store[y];
    return a.digest == b.digest && store.number(a) == store.number(b);
  };
  for (size_t from = 0; from < order.size();) {
    size_t to = from + 1;
    while (to < order.size() && same_version(order[from], order[to])) ++to;
    if (std::optional<uint32_t> e = evidence(store, order, from, to))
      order[merged++] = *e;
    from = to;
  }
  order.resize(merged);
  return order;
}

}  // namespace

namespace {

// Whether span `a` holds the moment of `b`, a span of no minutes.
bool holds_moment(const version& a, const version& b) {
  return a.start <= b.start && b.start < a.end;
}

// Whether two uses overlap: one starts before the other ends. Touching ends
// are two uses; the same span twice is one; a span of no minutes overlaps
// a span that holds its moment.
bool overlap(const version& a, const version& b) {
  if (a.start == b.start && a.end == b.end) return true;
  if (a.start == a.end) return holds_moment(b, a);
  if (b.start == b.end) return holds_moment(a, b);
  return a.start < b.end && b.start < a.end;
}

// Of the versions of one number, newest first, those that count: a version
// whose span overlaps that of a newer one that is not itself superseded is
// superseded; a deleted one supersedes, but does not count.
void supersede(version_store& store, std::vector<uint32_t>& versions,
               std::vector<uint32_t>* counted) {
  std::stable_sort(versions.begin(), versions.end(),
                   [&](uint32_t x, uint32_t y) {
                     return newer_version(store[x], store[y]);
                   });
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
  // What counts is written over what was merged, never past what was
  // weighed of it.
  std::vector<uint32_t> merged = merge_sightings(store);
  std::vector<uint32_t> of_number, kept;
  size_t counted = 0;
  for (size_t from = 0; from < merged.size();) {
    size_t to = from + 1;
    std::string_view number = store.number(store[merged[from]]);
    while (to < merged.size() && store.number(store[merged[to]]) == number)
      ++to;
    if (to == from + 1) {
      // One version of the number, as most are: it counts unless deleted.
      if (store[merged[from]].what != fate::deleted)
        merged[counted++] = merged[from];
    } else {
      of_number.assign(merged.begin() + from, merged.begin() + to);
      kept.clear();
      supersede(store, of_number, &kept);
      // Each number's uses by their start, then end.
      std::stable_sort(kept.begin(), kept.end(), [&](uint32_t x, uint32_t y) {
        const version &a = store[x], &b = store[y];
        return a.start != b.start ? a.start < b.start : a.end < b.end;
      });
      std::copy(kept.begin(), kept.end(), merged.begin() + counted);
      counted += kept.size();
    }
    from = to;
  }
  merged.resize(counted);
  return merged;
}

}  // namespace labdesk
