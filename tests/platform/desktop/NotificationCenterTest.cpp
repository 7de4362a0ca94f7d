/*
 * Checks the two ways work is handed on: NotificationCenter calls the observers registered under a
 * posted name, and ThreadMainQueue runs posted tasks in order on a thread of its own.
 */
#include "platform/runtime/MainQueue.h"
#include "platform/desktop/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane::platform {
namespace {

TEST(NotificationCenter, CallsOnlyObserversOfThePostedNameUntilRemoved) {
  NotificationCenter center;
  int connected = 0, setup = 0;
  const auto token = center.addObserver(std::string(notifications::clientConnected), [&] { ++connected; });
  center.addObserver(std::string(notifications::openSetup), [&] { ++setup; });

  // The names are spelled out here while the observers use the constants, so a changed constant
  // makes the test fail.
  center.post("CorvaneHelper.clientConnected");
  center.post("CorvaneHelper.clientConnected");
  center.removeObserver(token);
  center.post("CorvaneHelper.clientConnected");

  EXPECT_EQ(connected, 2);
  EXPECT_EQ(setup, 0);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileBeingCalled) {
  NotificationCenter center;
  int calls = 0;
  NotificationCenter::Token token = 0;
  // The token is captured by reference because it gets its value only after addObserver returns.
  // The observer reads it later, during post.
  token = center.addObserver("n", [&] {
    ++calls;
    center.removeObserver(token);
  });
  center.post("n");
  center.post("n");
  EXPECT_EQ(calls, 1);
}

TEST(ThreadMainQueue, RunsTasksInPostingOrderOnOneThread) {
  ThreadMainQueue queue;
  std::vector<int> order;
  std::thread::id first{};
  std::atomic<bool> sameThread{true};
  for (int i = 0; i < 100; ++i) {
    queue.post([&, i] {
      if (i == 0) first = std::this_thread::get_id();
      else if (std::this_thread::get_id() != first) sameThread = false;
      order.push_back(i);
    });
  }
  // The tasks write to order and first without a lock and hold references to locals, so all of
  // them must have finished before the checks below.
  queue.drain();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(sameThread);
  EXPECT_NE(first, std::this_thread::get_id());
}

}  // namespace
}  // namespace corvane::platform
