#include "platform/descriptor_gate.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/in_order.h"

namespace labdesk {
namespace {

// Runs `body`, and ends the test run if it has not ended within `seconds`:
// a gate that loses a wake-up hangs rather than fails.
template <typename fn>
void within(int seconds, fn body) {
  std::packaged_task<void()> task(body);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(seconds)) !=
      std::future_status::ready) {
    std::fprintf(stderr, "the gate hung: a wake-up was lost\n");
    std::abort();
  }
  runner.join();
}

// Reads through the pool as posix_dir makes them, each one failing for
// want of a descriptor when another is in flight, so that reads are made
// alone again and again and the limit comes down to one: every read ends,
// none is in flight while one is made alone, and never more than the limit
// once descriptors ran short.
TEST(DescriptorGate, ReadsMadeAloneAgainAndAgainAllEnd) {
  within(120, [] {
    for (int round = 0; round < 100; ++round) {
      descriptor_gate gate(8);
      std::atomic<int> active{0};
      std::atomic<bool> overlapped{false};
      std::vector<int> done(600, 0);
      in_order<int>(
          600, pool_limits{8, 64},
          [&](size_t i) {
            gate.enter();
            bool short_of_descriptors = ++active > 1;
            std::this_thread::yield();
            --active;
            gate.leave();
            return short_of_descriptors ? -1 : static_cast<int>(i);
          },
          [&](size_t i, int& r) {
            if (r < 0)
              gate.alone([&] {
                overlapped = overlapped || active.load() != 0;
                r = static_cast<int>(i);
              });
            ++done[static_cast<size_t>(r)];
          });
      ASSERT_FALSE(overlapped) << "round " << round;
      for (size_t i = 0; i < done.size(); ++i)
        ASSERT_EQ(done[i], 1) << "round " << round << ", read " << i;
    }
  });
}

TEST(DescriptorGate, OnceShortNoMoreThanTheLimitAreInFlight) {
  within(60, [] {
    descriptor_gate gate(4);
    gate.alone([] {});  // descriptors ran short: the limit is 3 now
    std::atomic<int> active{0}, most{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 12; ++t)
      readers.emplace_back([&] {
        for (int k = 0; k < 2000; ++k) {
          gate.enter();
          int now = ++active;
          for (int seen = most.load(); now > seen;)
            most.compare_exchange_weak(seen, now);
          --active;
          gate.leave();
        }
      });
    for (std::thread& r : readers) r.join();
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
  });
}

}  // namespace
}  // namespace labdesk
