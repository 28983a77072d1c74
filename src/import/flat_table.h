#ifndef LABDESK_IMPORT_FLAT_TABLE_H_
#define LABDESK_IMPORT_FLAT_TABLE_H_

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace labdesk {

// A table from 64-bit keys to small values in one array, by open
// addressing: at most twice the room of its entries, and no node per
// entry, so that a log of millions of rows keeps its digests and its
// numbers in a few bytes each.
template <typename value>
class flat_table {
 public:
  // The value of `key`, made as value{} when it was not there.
  value& operator[](uint64_t key) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t i = find(key);
    if (!slots_[i].used) {
      slots_[i] = {key, value{}, true};
      ++count_;
    }
    return slots_[i].v;
  }
  // Adds `key`: true when it was not there before.
  bool insert(uint64_t key) {
    size_t before = count_;
    (*this)[key];
    return count_ != before;
  }
  size_t size() const { return count_; }

 private:
  struct slot {
    uint64_t key = 0;
    value v{};
    bool used = false;
  };

  static uint64_t mixed(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    return k;
  }
  // The slot of `key`, or the free one where it goes.
  size_t find(uint64_t key) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = mixed(key) & mask;; i = (i + 1) & mask)
      if (!slots_[i].used || slots_[i].key == key) return i;
  }
  void grow() {
    std::vector<slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, slot{});
    for (slot& s : old)
      if (s.used) slots_[find(s.key)] = s;
  }

  std::vector<slot> slots_;
  size_t count_ = 0;
};

// A set of 64-bit digests in eight bytes each: a sorted array, and the
// newest ones in a small table merged into it now and then.
class digest_set {
 public:
  // Adds `d`: true when it was not there before.
  bool insert(uint64_t d) {
    if (std::binary_search(sorted_.begin(), sorted_.end(), d)) return false;
    if (!recent_.insert(d)) return false;
    recent_list_.push_back(d);
    if (recent_list_.size() >= merge_every) merge();
    return true;
  }

 private:
  static constexpr size_t merge_every = 1 << 16;
  void merge() {
    std::sort(recent_list_.begin(), recent_list_.end());
    size_t middle = sorted_.size();
    sorted_.insert(sorted_.end(), recent_list_.begin(), recent_list_.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + middle,
                       sorted_.end());
    recent_list_.clear();
    recent_ = flat_table<bool>();
  }

  std::vector<uint64_t> sorted_;
  flat_table<bool> recent_;
  std::vector<uint64_t> recent_list_;
};

}  // namespace labdesk

#endif  // LABDESK_IMPORT_FLAT_TABLE_H_
