/*
 * Checks how WorkerPool starts and ends its threads: growth to the bound, the end of idle workers,
 * the restart on new work, and the order of queued tasks.
 */
#include "platform/runtime/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

namespace corvane::platform {
namespace {

using namespace std::chrono_literals;

// Waits up to a ceiling for a condition.
template <class Condition>
bool eventually(Condition condition) {
  // 3000 waits of 10 ms, so about 30 seconds at most.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

TEST(WorkerPool, IdleWorkersEndAndNewWorkStartsThemAgain) {
  std::atomic<int> idleStops{0};
  WorkerPool pool(8, WorkerPool::Options{50ms, [&] { ++idleStops; }});
  for (int round = 0; round < 2; ++round) {
    // Each task blocks on release, so running reaches zero only when eight workers are busy at the
    // same time.
    std::latch running(8), release(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 8; ++i)
      pool.submit([&] {
        running.count_down();
        release.wait();
        ++done;
      });
    running.wait();  // eight at once: the pool grew to its bound
    EXPECT_EQ(pool.workerCount(), 8u);
    release.count_down();
    pool.waitIdle();
    EXPECT_EQ(done, 8);
    EXPECT_TRUE(eventually([&] { return pool.workerCount() == 0; })) << pool.workerCount();
  }
  // Eight workers ended in each of two rounds.
  EXPECT_EQ(idleStops, 16);
}

TEST(WorkerPool, WithoutAnIdleLimitWorkersStayAndQueuedWorkRunsInOrder) {
  WorkerPool pool(1);
  std::vector<int> order;
  // The vector needs no lock: one worker writes it, and it is read after waitIdle.
  for (int i = 0; i < 5; ++i) pool.submit([&, i] { order.push_back(i); });
  pool.waitIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pool.workerCount(), 1u);
}

}  // namespace
}  // namespace corvane::platform
