#include "platform/in_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/beside.h"

namespace labdesk {
namespace {

struct pool_case {
  const char* name;
  size_t count;
  pool_limits limits;
};

void PrintTo(const pool_case& c, std::ostream* os) { *os << c.name; }

class InOrder : public ::testing::TestWithParam<pool_case> {};

// Steps that take uneven times finish out of order; each result must still
// arrive in its place, once, and never more than a window of them wait.
TEST_P(InOrder, HandsEveryResultOverInOrderWithinTheWindow) {
  const pool_case& c = GetParam();
  std::atomic<size_t> waiting{0}, most_waiting{0};
  std::atomic<size_t> running{0}, most_running{0};
  auto raise = [](std::atomic<size_t>& most, size_t now) {
    for (size_t m = most.load();
         now > m && !most.compare_exchange_weak(m, now);)
      ;
  };
  std::vector<size_t> taken;
  in_order<std::string>(
      c.count, c.limits,
      [&](size_t i) {
        raise(most_running, ++running);
        if (i % 7 == 0)
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        --running;
        raise(most_waiting, ++waiting);
        return "step " + std::to_string(i);
      },
      [&](size_t i, std::string& r) {
        --waiting;
        EXPECT_EQ(r, "step " + std::to_string(i));
        taken.push_back(i);
      });
  ASSERT_EQ(taken.size(), c.count);
  for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
  EXPECT_LE(most_waiting.load(), std::max<size_t>(c.limits.window, 1));
  EXPECT_LE(most_running.load(), std::max<size_t>(c.limits.workers, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Pools, InOrder,
    ::testing::Values(pool_case{"nothing_to_do", 0, {8, 64}},
                      pool_case{"no_threads", 50, {0, 64}},
                      pool_case{"one_thread_one_slot", 200, {1, 1}},
                      pool_case{"more_threads_than_slots", 500, {8, 3}},
                      pool_case{"fewer_steps_than_threads", 3, {16, 64}},
                      pool_case{"a_share", 3000, {16, 64}},
                      pool_case{"a_local_disk", 4000, {2, 64}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a share the steps wait, not work: several must be under way at once.
TEST(InOrderOverlap, StepsThatWaitRunAtOnce) {
  std::atomic<size_t> running{0}, most{0};
  auto start = std::chrono::steady_clock::now();
  in_order<int>(
      64, {16, 64},
      [&](size_t) {
        size_t now = ++running;
        for (size_t m = most.load();
             now > m && !most.compare_exchange_weak(m, now);)
          ;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        --running;
        return 0;
      },
      [](size_t, int) {});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(most.load(), 4u);
  // One after another this would take 1.28 s.
  EXPECT_LT(took, std::chrono::milliseconds(640));
}

// A caller that gives up part-way, here by throwing, leaves no thread
// behind and no step is handed over twice.
TEST(InOrderOverlap, ACallerThatThrowsLeavesNoThreadRunning) {
  std::atomic<size_t> worked{0};
  std::vector<size_t> taken;
  EXPECT_THROW(in_order<size_t>(
                   10000, {8, 16},
                   [&](size_t i) {
                     ++worked;
                     return i;
                   },
                   [&](size_t i, size_t) {
                     taken.push_back(i);
                     if (i == 100) throw std::runtime_error("enough");
                   }),
               std::runtime_error);
  size_t after = worked.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(worked.load(), after);  // every thread has ended
  EXPECT_EQ(taken.size(), 101u);
  EXPECT_LE(after, 101u + 16u + 8u);  // none ran far past the window
}

// What a step throws on a thread of the pool, as running out of memory
// does, is thrown to the caller in that step's place, with or without the
// pool, and every step before it has been handed over.
TEST(InOrderOverlap, AStepThatThrowsThrowsToTheCaller) {
  for (pool_limits limits : {pool_limits{8, 16}, pool_limits{0, 1}}) {
    std::vector<size_t> taken;
    EXPECT_THROW(in_order<size_t>(
                     10000, limits,
                     [&](size_t i) {
                       if (i == 300) throw std::bad_alloc();
                       return i;
                     },
                     [&](size_t i, size_t) { taken.push_back(i); }),
                 std::bad_alloc);
    EXPECT_EQ(taken.size(), 300u) << limits.workers;
  }
}

// The side runs at the same time as the calling thread's part: each waits
// for the other's word, which one after the other could never give.
TEST(RunBeside, BothPartsRunAtOnceAndBothHaveEndedOnReturn) {
  std::mutex m;
  std::condition_variable cv;
  bool here_began = false, side_began = false, here_saw_side = false;
  std::thread::id side_thread;
  auto meet = [&](bool& mine, bool& theirs) {
    std::unique_lock<std::mutex> lock(m);
    mine = true;
    cv.notify_all();
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return theirs; });
  };
  run_beside([&] { here_saw_side = meet(here_began, side_began); },
             [&] {
               side_thread = std::this_thread::get_id();
               meet(side_began, here_began);
             });
  EXPECT_TRUE(here_saw_side);
  EXPECT_TRUE(side_began);
  EXPECT_NE(side_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace labdesk
