#ifndef LABDESK_PLATFORM_DESCRIPTOR_GATE_H_
#define LABDESK_PLATFORM_DESCRIPTOR_GATE_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace labdesk {

// Every read in flight holds a descriptor. While the process has enough,
// reads come and go through two atomic operations, no lock and no system
// call: the pool that makes them bounds how many are in flight. Once a read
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

  // Waits until one more read may be in flight.
  void enter() {
    if (!short_.load()) {
      in_use_.fetch_add(1);
      // A shortage declared meanwhile either saw this read, and waits for
      // it to end, or is seen here.
      if (!short_.load()) return;
      leave();
    }
    std::unique_lock<std::mutex> lock(m_);
    changed_.wait(lock, [&] { return !alone_ && in_use_.load() < limit_; });
    in_use_.fetch_add(1);
  }

  // One read fewer is in flight.
  void leave() {
    in_use_.fetch_sub(1);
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
    changed_.wait(lock, [&] { return in_use_.load() == 0; });
    lock.unlock();
    step();
    lock.lock();
    limit_ = std::max<size_t>(limit_, 2) - 1;
    alone_ = false;
    changed_.notify_all();
  }

 private:
  std::atomic<size_t> in_use_{0};
  std::atomic<bool> short_{false};  // descriptors ran short once
  std::mutex m_;
  std::condition_variable changed_;
  size_t limit_;        // under m_
  bool alone_ = false;  // under m_: a read is being made alone
};

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_DESCRIPTOR_GATE_H_
