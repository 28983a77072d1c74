#ifndef LABDESK_PLATFORM_IN_ORDER_H_
#define LABDESK_PLATFORM_IN_ORDER_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace labdesk {

// How many steps run at once, and how far ahead of the one handed over they
// may run: at most `window` results wait in memory.
struct pool_limits {
  size_t workers;
  size_t window;
};

// Runs `work(i)` for every i below `count` on up to `limits.workers` threads
// of its own, and hands each result to `take(i, result)` on the calling
// thread, in the order of i. Where no thread can be started the calling
// thread does the work itself, so the results are the same either way. What
// `work(i)` throws is thrown on the calling thread in place of its take.
// `started` runs first on each thread of the pool, as the thread's own.
template <typename result, typename work_fn, typename take_fn,
          typename start_fn = void (*)()>
void in_order(
    size_t count, pool_limits limits, work_fn work, take_fn take,
    start_fn started = [] {}) {
  const size_t window = std::max<size_t>(limits.window, 1);
  const size_t workers = std::min({limits.workers, count, window});
  // Step i goes through slot i % window in its round i / window. A slot's
  // turn is 2r while it waits for round r's result and 2r + 1 while it holds
  // it, cut to 32 bits: the width the kernel waits on directly, so that a
  // wake-up reaches only the one or two threads that wait for this slot.
  // The threads meet only on these turns and the claim counter, never on
  // a lock, so steps that cost microseconds are not lost in waiting.
  using turn_t = uint32_t;
  struct slot {
    std::atomic<turn_t> turn{0};
    std::optional<result> r;
    std::exception_ptr thrown;
  };
  std::vector<slot> slots(window);
  std::atomic<size_t> next_claim{0};  // the next step no one has started
  std::atomic<bool> stopping{false};  // the caller has gone: stop early
  auto round_of = [&](size_t i) { return static_cast<turn_t>(i / window); };

  auto worker = [&] {
    started();
    for (;;) {
      size_t i = next_claim.fetch_add(1);
      if (i >= count) return;
      slot& s = slots[i % window];
      const turn_t empty = 2 * round_of(i);
      for (turn_t t = s.turn.load(); t != empty; t = s.turn.load()) {
        if (stopping.load()) return;
        s.turn.wait(t);
      }
      if (stopping.load()) return;
      try {
        s.r.emplace(work(i));
      } catch (...) {
        s.thrown = std::current_exception();
      }
      s.turn.store(empty + 1);
      s.turn.notify_all();
    }
  };

  // Whether `take` returns or throws, no thread outlives this call.
  struct joined {
    std::vector<slot>& slots;
    std::atomic<bool>& stopping;
    std::vector<std::thread> threads;
    ~joined() {
      stopping.store(true);
      // A change of turn wakes whoever waits; they then see the stop.
      for (slot& s : slots) {
        s.turn.fetch_add(2);
        s.turn.notify_all();
      }
      for (std::thread& t : threads) t.join();
    }
  } pool{slots, stopping, {}};
  try {
    for (size_t w = 0; w < workers; ++w) pool.threads.emplace_back(worker);
  } catch (const std::system_error&) {
    // Fewer threads, or none.
  }
  if (pool.threads.empty()) {
    for (size_t i = 0; i < count; ++i) {
      result r = work(i);
      take(i, r);
    }
    return;
  }

  for (size_t i = 0; i < count; ++i) {
    slot& s = slots[i % window];
    const turn_t full = 2 * round_of(i) + 1;
    for (turn_t t = s.turn.load(); t != full; t = s.turn.load()) s.turn.wait(t);
    if (s.thrown) std::rethrow_exception(s.thrown);
    take(i, *s.r);
    s.r.reset();
    s.turn.store(full + 1);
    s.turn.notify_all();
  }
}

}  // namespace labdesk

#endif  // LABDESK_PLATFORM_IN_ORDER_H_
