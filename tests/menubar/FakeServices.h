// Fakes for the tray models' services: a manual clock and scheduler that
// move only when a test advances them, and recording stand-ins for the
// probes, the main application and the link opener.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "menubar/model/LaunchAtLogin.h"
#include "menubar/model/MemoryReadings.h"
#include "menubar/model/MemoryRelief.h"
#include "menubar/model/Scheduler.h"
#include "menubar/model/SystemServices.h"
#include "platform/runtime/Clock.h"
#include "support/ManualClock.h"

namespace corvane::menubar::testing {

using corvane::testing::ManualClock;

// Runs due timers, in time order, as the clock is advanced.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}

  TimerId after(Duration delay, std::function<void()> task) override {
    return add(delay, Duration::zero(), std::move(task));
  }
  TimerId every(Duration interval, std::function<void()> task) override {
    return add(interval, interval, std::move(task));
  }
  void cancel(TimerId id) override { timers_.erase(id); }

  // Moves the clock forward, running every timer that falls due on the way.
  void advance(std::chrono::milliseconds duration) {
    const auto end = clock_.now() + duration;
    for (;;) {
      auto next = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= end && (next == timers_.end() || it->second.due < next->second.due))
          next = it;
      if (next == timers_.end()) break;
      clock_.advance(next->second.due - clock_.now());
      const TimerId id = next->first;
      auto task = next->second.task;
      if (next->second.interval > Duration::zero())
        next->second.due += next->second.interval;
      else
        timers_.erase(next);
      task();
      (void)id;
    }
    clock_.advance(end - clock_.now());
  }
  std::size_t pending() const { return timers_.size(); }
  std::size_t pendingOneShots() const {
    return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) {
      return t.second.interval == Duration::zero();
    }));
  }

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    Duration interval;
    std::function<void()> task;
  };
  TimerId add(Duration delay, Duration interval, std::function<void()> task) {
    const TimerId id = next_++;
    timers_.emplace(id, Timer{clock_.now() + delay, interval, std::move(task)});
    return id;
  }
  ManualClock& clock_;
  std::map<TimerId, Timer> timers_;
  TimerId next_ = 1;
};

class FakeMemoryReader final : public MemoryReader {
 public:
  HelperMemoryPressure pressureLevel() const override {
    ++reads;
    return level;
  }
  std::int64_t swapUsedBytes() const override { return swap; }
  HelperMemoryPressure level = HelperMemoryPressure::normal;
  std::int64_t swap = 0;
  mutable int reads = 0;
};

class FakeProbes final : public StatusProbes {
 public:
  bool hasFullDiskAccess() override {
    ++accessProbes;
    return access;
  }
  bool isCorvaneAppInstalled() override {
    ++installedProbes;
    return installed;
  }
  void openFullDiskAccessSettings() override { ++paneOpened; }
  AccessGuidance accessGuidance() override {
    ++guidanceReads;
    return guidance;
  }
  bool access = true;
  AccessGuidance guidance;  // settings to open, unless a test says otherwise
  int guidanceReads = 0;
  bool installed = true;
  int paneOpened = 0;
  int accessProbes = 0;
  int installedProbes = 0;
};

// Records every call, in order, into a shared journal.
class FakeMainApplication final : public MainApplication {
 public:
  explicit FakeMainApplication(std::vector<std::string>& journal) : journal_(journal) {}
  bool isRunning() override { return running; }
  bool launchInBackground() override {
    journal_.push_back("launchInBackground");
    return installed;
  }
  bool open() override {
    journal_.push_back("open");
    return installed;
  }
  bool running = false;
  bool installed = true;

 private:
  std::vector<std::string>& journal_;
};

class FakeUrlOpener final : public UrlOpener {
 public:
  explicit FakeUrlOpener(std::vector<std::string>& journal) : journal_(journal) {}
  bool open(const std::string& url) override {
    journal_.push_back("openUrl " + url);
    return succeeds;
  }
  bool succeeds = true;

 private:
  std::vector<std::string>& journal_;
};

// Running applications as a test lays them out; terminate requests are
// recorded and answered as told.
// Collections read these from a worker thread: a test sets them up (under
// the lock once a collection may run) and reads the counts the same way.
class FakeWorkspace final : public platform::WorkspaceApplications {
 public:
  std::vector<platform::WorkspaceApplication> runningApplications() override {
    std::unique_lock lock(mutex);
    opened.wait(lock, [this] { return !held; });
    ++listings;
    return apps;
  }
  // Listings wait while held: a collection stays in flight.
  void hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    opened.notify_all();
  }
  bool terminate(const platform::WorkspaceApplication& app) override {
    std::lock_guard lock(mutex);
    terminated.push_back(app.pid);
    return accepts;
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool held = false;
  std::vector<platform::WorkspaceApplication> apps;
  std::vector<pid_t> terminated;
  bool accepts = true;
  int listings = 0;
};

class FakeProcessMemory final : public ProcessMemorySource {
 public:
  Footprints readAll() override {
    std::lock_guard lock(mutex);
    ++reads;
    return footprints;
  }
  std::mutex mutex;
  Footprints footprints;
  int reads = 0;
};

// A login item whose registration behaves as a test says: each request is
// recorded, may fail, and leaves the status the test chose.
class FakeLoginItem final : public LoginItemService {
 public:
  int status() override {
    ++statusReads;
    return currentStatus;
  }
  std::optional<std::string> registerItem() override {
    journal.push_back("register");
    currentStatus = statusAfterRegister;
    return registerError;
  }
  std::optional<std::string> unregisterItem() override {
    journal.push_back("unregister");
    currentStatus = statusAfterUnregister;
    return unregisterError;
  }
  void openLoginItemsSettings() override { journal.push_back("loginItems"); }
  int currentStatus = kLoginItemNotRegistered;
  int statusAfterRegister = kLoginItemEnabled;
  int statusAfterUnregister = kLoginItemNotRegistered;
  std::optional<std::string> registerError;
  std::optional<std::string> unregisterError;
  std::vector<std::string> journal;
  int statusReads = 0;
};

}  // namespace corvane::menubar::testing
