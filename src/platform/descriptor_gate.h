#ifndef LABDESK_PLATFORM_DESCRIPTOR_GATE_H_
#define LABDESK_PLATFORM_DESCRIPTOR_GATE_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace labdesk {

// Every read in flight holds a descriptor. While the process has enough,
// reads come and go through two atomic operations, no lock and no system
// call: the pool that makes them bounds how many are in flight. The count
// is spread over slots of their own cache lines, chosen by thread: one
// counter that every reader bumps twice a file cost a twentieth of the
// reading's CPU, its line passed from core to core. Once a read
// found none (EMFILE, ENFILE), it is made again alone(), and from then on
// reads wait for a limit that is one lower each time, under a lock.
//
// The lock is taken only after a shortage, and a read that fails to enter
// never holds a place it would have to give back: a gate that counted the
// places of reads refused for a moment, and woke the others only when a
// read ended, let every reader sleep at once with nothing in flight to wake
// them.
class descriptor_gate {
 public:
  // `limit`: how many reads may be in flight once descriptors ran short.
  explicit descriptor_gate(size_t limit) : limit_(std::max<size_t>(limit, 1)) {}

  // Waits until one more read may be in flight. The same thread leaves.
  void enter() {
    std::atomic<size_t>& mine = slot_of_this_thread();
    if (!short_.load()) {
      mine.fetch_add(1);
      // A shortage declared meanwhile either saw this read, and waits for
      // it to end, or is seen here.
      if (!short_.load()) return;
      leave();
    }
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return !alone_ && in_use() < limit_; });
    mine.fetch_add(1);
  }

  // One read fewer is in flight: the one this thread entered.
  void leave() {
    slot_of_this_thread().fetch_sub(1);
    if (short_.load()) {
      std::lock_guard<std::mutex> lock(m_);
      changed_.notify_all();
    }
  }

  // Runs `step` with no other read in flight, then lowers the limit.
  template <typename fn>
  void alone(fn step) {
    std::unique_lock<std::mutex> lock(m_);
    short_.store(true);
    alone_ = true;
    changed_.wait(lock, [&] { return in_use() == 0; });
    lock.unlock();
    step();
    lock.lock();
    limit_ = std::max<size_t>(limit_, 2) - 1;
    alone_ = false;
    changed_.notify_all();
  }

 private:
  struct alignas(64) slot {
    std::atomic<size_t> n{0};
  };
  static constexpr int slot_bits = 5;
  static constexpr size_t slots = size_t{1} << slot_bits;

  std::atomic<size_t>& slot_of_this_thread() {
    // Thread ids are addresses, alike in their low bits: mixed first.
    uint64_t h = std::hash<std::thread::id>{}(std::this_thread::get_id());
    return in_use_[(h * 0x9E3779B97F4A7C15u) >> (64 - slot_bits)].n;
  }

  size_t in_use() const {
    size_t n = 0;
    for (const slot& s : in_use_) n += s.n.load();
    return n;
  }

  slot in_use_[slots];
  alignas(64) std::atomic<bool> short_{false};  // descriptors ran short once
  std::mutex m_;
  std::condition_variable changed_;
  size_t limit_;        // under m_
  bool alone_ = false;  // under m_: a read is being made alone
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_DESCRIPTOR_GATE_H_
