/*
 * Drives the menu bar status model with fakes and compares the snapshots it publishes. A refresh
 * comes from start, a direct call, the 60-second timer, a memory pressure event or its follow-up,
 * or a client notification that goes through the main queue. Timers move only with
 * scheduler_.advance, and queued refreshes are finished only after mainQueue_.drain, so a test has
 * to call these before it looks. publishes_ counts the refreshes, which makes extra, missing or
 * merged ones visible.
 */
#include "menubar/model/StatusModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "menubar/FakeServices.h"
#include "support/TestFiles.h"

namespace corvane::menubar {
namespace {

using namespace std::chrono_literals;
using testing::FakeMemoryReader;
using testing::FakeProbes;
using testing::ManualClock;
using testing::ManualScheduler;

class FixedVolume final : public VolumeReader {
 public:
  platform::Result<VolumeAttributes, int> read(const std::string&) const override {
    ++reads;
    return attributes;
  }
  // In the model's disk metrics these values come out as {1000, 500, 500, 0}, which the tests
  // compare with to recognise live data.
  VolumeAttributes attributes{1000, 500, std::nullopt};
  mutable int reads = 0;
};

class StatusModelTest : public ::testing::Test {
 protected:
  // The model works on the fixture's own members, so a test can change a fake after this call and
  // see it at the next refresh. It is held by pointer so that a test can destroy it while the
  // fixture's queue and scheduler live on.
  std::unique_ptr<HelperMenuBarStatusModel> makeModel() {
    auto model = std::make_unique<HelperMenuBarStatusModel>(StatusModelServices{
        defaults_, probes_, mainApp_, memory_, volume_, folder_, summaryPath_, clock_, scheduler_,
        notifications_, mainQueue_});
    model->setOnPublish([this] { ++publishes_; });
    return model;
  }
  Date now() const { return toDate(clock_.wallNow()); }
  void writeSummary(const std::string& text) { std::ofstream(summaryPath_) << text; }

  // The order of these members matters, since later ones are built from earlier ones: folder_ from
  // scratch_, summaryPath_ from folder_, mainApp_ from journal_ and scheduler_ from clock_.
  corvane::testing::ScratchDir scratch_;
  std::string folder_ = scratch_.path();
  std::string summaryPath_ = folder_ + "/corvane-summary.json";
  InMemoryDefaults defaults_;
  FakeProbes probes_;
  std::vector<std::string> journal_;
  testing::FakeMainApplication mainApp_{journal_};
  FakeMemoryReader memory_;
  FixedVolume volume_;
  ManualClock clock_;
  ManualScheduler scheduler_{clock_};
  platform::NotificationCenter notifications_;
  platform::ThreadMainQueue mainQueue_;
  int publishes_ = 0;
};

// True when the snapshot recommends freeing memory, which it does only after the pressure has
// lasted for a while.
bool hasFreeMemory(const HelperMenuInput& input) {
  for (const auto& r : input.recommendations())
    if (r.kind == HelperRecommendation::Kind::freeMemory) return true;
  return false;
}

TEST_F(StatusModelTest, StartsFromTheInitialSnapshotAndRefreshesOnceOnStart) {
  auto model = makeModel();
  EXPECT_FALSE(model->input().hasDiskAccess);
  EXPECT_TRUE(model->input().isCorvaneInstalled);
  EXPECT_EQ(model->input().disk, HelperDiskMetrics{});
  EXPECT_EQ(model->input().now, now());
  EXPECT_EQ(publishes_, 0);

  mainApp_.running = true;
  writeSummary(R"({"issuesCount":1,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true,"updatedAt":5})");
  memory_.swap = 77;
  model->start();
  // The refresh of start is done before start returns: neither the clock nor the queue had to be
  // moved for it, and the constructor published nothing.
  EXPECT_EQ(publishes_, 1);
  const auto& input = model->input();
  EXPECT_TRUE(input.hasDiskAccess);
  EXPECT_TRUE(input.isCorvaneRunning);
  EXPECT_EQ(input.disk, (HelperDiskMetrics{1000, 500, 500, 0}));
  ASSERT_TRUE(input.summary);
  EXPECT_EQ(input.summary->updatesCount, 3);
  EXPECT_EQ(input.memory.swapUsedBytes, 77);
}

// How access is granted is read only while it is missing, and the access
// card carries it.
TEST_F(StatusModelTest, TheAccessCardCarriesHowAccessIsGrantedHere) {
  auto model = makeModel();
  const AccessGuidance flatpak{AccessGuidance::Kind::flatpak, "com.corvane.Helper"};
  probes_.guidance = flatpak;
  model->start();
  // With access in place the guidance is not even read, and the snapshot carries the default value
  // instead of the one set on the fake.
  EXPECT_EQ(probes_.guidanceReads, 0);
  EXPECT_EQ(model->input().accessGuidance, AccessGuidance{});

  probes_.access = false;
  model->refresh();
  EXPECT_EQ(probes_.guidanceReads, 1);
  EXPECT_EQ(model->input().accessGuidance, flatpak);
  const auto recommendations = model->input().recommendations();
  // Stops the test here when the list is empty, because front() on an empty vector is undefined.
  ASSERT_FALSE(recommendations.empty());
  EXPECT_EQ(recommendations.front(), HelperRecommendation::grantAccess(flatpak));
}

TEST_F(StatusModelTest, RefreshesEverySixtySeconds) {
  auto model = makeModel();
  model->start();
  scheduler_.advance(59s);
  EXPECT_EQ(publishes_, 1);
  scheduler_.advance(1s);
  EXPECT_EQ(publishes_, 2);
  // Two more ticks, at 120 s and 180 s, bring the count from 2 to 4.
  scheduler_.advance(120s);
  EXPECT_EQ(publishes_, 4);
}

TEST_F(StatusModelTest, APressureEventRefreshesNowAndThirtyOneSecondsLater) {
  auto model = makeModel();
  model->start();
  const Date eventTime = now() + Seconds(5);
  memory_.level = HelperMemoryPressure::warning;
  scheduler_.advance(5s);  // the poll sees the change and fires one event
  EXPECT_EQ(publishes_, 2);
  EXPECT_EQ(model->memoryElevatedSince(), eventTime);
  // The pressure has only just begun. The recommendation depends on how long it has lasted, which
  // is why the event also schedules a later look.
  EXPECT_FALSE(hasFreeMemory(model->input()));

  scheduler_.advance(31s);
  // This moment is 36 s after start, well before the 60-second tick, so only the follow-up can
  // have made this snapshot.
  EXPECT_EQ(model->input().now, eventTime + Seconds(31));
  EXPECT_TRUE(hasFreeMemory(model->input()));
  EXPECT_EQ(model->memoryElevatedSince(), eventTime);
}

TEST_F(StatusModelTest, EveryEventSchedulesItsOwnFollowUp) {
  auto model = makeModel();
  model->start();
  const int before = publishes_;
  // The handler is called directly, so no change of level is involved. Each call refreshes at once
  // and leaves a one-shot 31 s ahead; the second call neither cancels nor replaces the first one's
  // timer.
  model->handleMemoryPressureEvent();
  scheduler_.advance(10s);
  model->handleMemoryPressureEvent();
  EXPECT_EQ(scheduler_.pendingOneShots(), 2u);
  EXPECT_EQ(publishes_, before + 2);
  scheduler_.advance(21s);  // 31 s after the first
  EXPECT_EQ(publishes_, before + 3);
  // 41 s in total, still short of the 60-second tick that would add a refresh of its own.
  scheduler_.advance(10s);  // 31 s after the second
  EXPECT_EQ(publishes_, before + 4);
  EXPECT_EQ(scheduler_.pendingOneShots(), 0u);
}

TEST_F(StatusModelTest, ASteadyLevelFiresNoEvents) {
  auto model = makeModel();
  // Set after the model is made and before it starts: the comparison must begin with the level
  // found at start. Measured against the normal level at construction, the first poll would report
  // a change and fire an event.
  memory_.level = HelperMemoryPressure::critical;
  model->start();
  scheduler_.advance(59s);
  EXPECT_EQ(publishes_, 1);
  EXPECT_EQ(scheduler_.pendingOneShots(), 0u);
}

TEST_F(StatusModelTest, ANormalReadingRestartsTheWait) {
  auto model = makeModel();
  memory_.level = HelperMemoryPressure::warning;
  model->start();
  const Date first = now();
  EXPECT_EQ(model->memoryElevatedSince(), first);
  scheduler_.advance(2s);
  model->refresh();
  EXPECT_EQ(model->memoryElevatedSince(), first);  // kept while above normal

  // A single normal reading clears the start time, so the earlier warning does not count towards
  // the next wait.
  memory_.level = HelperMemoryPressure::normal;
  model->refresh();
  EXPECT_FALSE(model->memoryElevatedSince());
  memory_.level = HelperMemoryPressure::critical;
  scheduler_.advance(1s);
  model->refresh();
  // The wait begins again at this refresh, 3 s after start, and is zero long, hence no
  // recommendation to free memory.
  EXPECT_EQ(model->memoryElevatedSince(), now());
  EXPECT_FALSE(hasFreeMemory(model->input()));
}

TEST_F(StatusModelTest, TheScenarioKeyReplacesLiveData) {
  auto model = makeModel();
  model->start();
  const int liveReads = memory_.reads;
  defaults_.setText(defaults_keys::menuScenario, "lowDisk");
  // Critical on purpose: if the scenario refresh read live data, it would show up as a start time
  // for the pressure.
  memory_.level = HelperMemoryPressure::critical;
  scheduler_.advance(3s);
  model->refresh();
  EXPECT_EQ(model->input(), *HelperMenuInput::previewInput("lowDisk", now()));
  EXPECT_FALSE(model->memoryElevatedSince());  // scenario refreshes leave it alone
  EXPECT_EQ(memory_.reads, liveReads);  // nothing live was read

  // An unknown name is treated like no scenario at all, and the live disk figures return.
  defaults_.setText(defaults_keys::menuScenario, "noSuchScenario");
  model->refresh();
  EXPECT_EQ(model->input().disk, (HelperDiskMetrics{1000, 500, 500, 0}));
  defaults_.remove(defaults_keys::menuScenario);
  model->refresh();
  EXPECT_EQ(model->input().disk, (HelperDiskMetrics{1000, 500, 500, 0}));
}

TEST_F(StatusModelTest, AnInvalidSummaryIsNoSummary) {
  auto model = makeModel();
  writeSummary(R"({"issuesCount":1,"reclaimableBytes":2,"updatesCount":3,"isScanning":false,"isCorvaneRunning":true})");
  model->start();
  EXPECT_FALSE(model->input().summary);
  EXPECT_EQ(model->input().scanLine(), HelperScanLine::none());
  // Without a summary there is no last scan to show, so the scan is recommended with an empty
  // date, and it is the only recommendation.
  EXPECT_EQ(model->input().recommendations(),
            std::vector<HelperRecommendation>{HelperRecommendation::runScan(std::nullopt)});
}

TEST_F(StatusModelTest, AnAdmittedClientRefreshesOnTheMainQueue) {
  auto model = makeModel();
  model->start();
  std::thread socketThread(
      [this] { notifications_.post(platform::notifications::clientConnected); });
  socketThread.join();
  // The notification only queues the refresh, from whichever thread it was posted, so the count
  // may be read only after the queue has run empty.
  mainQueue_.drain();
  EXPECT_EQ(publishes_, 2);
}

// Holds the main queue until released, as a busy main thread does.
class HeldMainQueue {
 public:
  explicit HeldMainQueue(platform::ThreadMainQueue& queue) {
    // share() makes the future copyable, and with it the lambda that captures it.
    queue.post([future = released_.get_future().share()] { future.wait(); });
  }
  ~HeldMainQueue() { release(); }
  void release() {
    // A promise can be fulfilled only once; a second set_value throws. The destructor calls
    // release again after an explicit call, and done_ turns that into nothing.
    if (!done_) released_.set_value();
    done_ = true;
  }

 private:
  std::promise<void> released_;
  bool done_ = false;
};

TEST_F(StatusModelTest, ClientsAdmittedWhileARefreshWaitsAreAnsweredByIt) {
  auto model = makeModel();
  model->start();
  // Posted straight from a socket thread, and the way the socket service
  // posts them: each through the main queue.
  for (const bool throughMainQueue : {false, true}) {
    const int before = publishes_;
    HeldMainQueue held(mainQueue_);
    std::thread socketThread([&] {
      for (int i = 0; i < 100'000; ++i) {
        // In the second round the notifications run on the queue itself. The first one queues its
        // refresh behind the other 99,999 tasks, so those still find it waiting and add none.
        if (throughMainQueue)
          mainQueue_.post([this] { notifications_.post(platform::notifications::clientConnected); });
        else
          notifications_.post(platform::notifications::clientConnected);
      }
    });
    socketThread.join();
    held.release();
    mainQueue_.drain();
    EXPECT_EQ(publishes_, before + 1) << throughMainQueue;
  }
  // Once it has run, the next client queues a refresh of its own.
  notifications_.post(platform::notifications::clientConnected);
  mainQueue_.drain();
  // One from start, one for each of the two rounds, and one for this last client.
  EXPECT_EQ(publishes_, 4);
}

// Notes, at the start of every refresh, how many clients had been
// announced by then.
class AnnouncedAtRefresh final : public MemoryReader {
 public:
  explicit AnnouncedAtRefresh(const std::atomic<int>& announced) : announced_(announced) {}
  // Called from refresh through the const interface, which is why seen is mutable.
  HelperMemoryPressure pressureLevel() const override {
    seen.push_back(announced_.load());
    return HelperMemoryPressure::normal;
  }
  std::int64_t swapUsedBytes() const override { return 0; }
  mutable std::vector<int> seen;  // main thread only

 private:
  const std::atomic<int>& announced_;
};

TEST_F(StatusModelTest, EveryAdmittedClientIsFollowedByARefreshThatStartedAfterIt) {
  std::atomic<int> announced{0};
  AnnouncedAtRefresh memory(announced);
  // Built here rather than by makeModel, because this model needs the counting reader in place of
  // memory_.
  HelperMenuBarStatusModel model(StatusModelServices{defaults_, probes_, mainApp_, memory, volume_, folder_,
                                                     summaryPath_, clock_, scheduler_, notifications_, mainQueue_});
  model.start();
  // Clients arrive while refreshes run: some are answered by a waiting
  // refresh, some find none waiting and queue one.
  constexpr int kClients = 20'000;
  std::thread socketThread([&] {
    for (int i = 0; i < kClients; ++i) {
      // Counted before it is posted. The other way round, a refresh could start between the two
      // and record 19,999 although it answers the last client.
      ++announced;
      notifications_.post(platform::notifications::clientConnected);
      // Now and then lets other threads run, so that refreshes and arriving clients mix.
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  socketThread.join();
  mainQueue_.drain();
  ASSERT_GE(memory.seen.size(), 2u);
  EXPECT_EQ(memory.seen.back(), kClients);  // the last refresh saw every client
  // The counter only grows and refreshes run one after the other, so a smaller number after a
  // larger one would mean that they overlapped.
  EXPECT_TRUE(std::is_sorted(memory.seen.begin(), memory.seen.end()));
  // At most one refresh for each client, plus the one from start.
  EXPECT_LE(memory.seen.size(), std::size_t{kClients} + 1);
}

TEST_F(StatusModelTest, WorkQueuedForAGoneModelDoesNothing) {
  auto model = makeModel();
  model->start();
  model->handleMemoryPressureEvent();
  // The follow-up timer is still pending at this point and outlives the model, so its callback
  // must notice that the model is gone.
  model.reset();
  notifications_.post(platform::notifications::clientConnected);
  mainQueue_.drain();
  scheduler_.advance(60s);  // the follow-up fires into nothing
  // There is no state left to compare; reaching this line without touching the destroyed model is
  // the result.
  SUCCEED();
}

}  // namespace
}  // namespace corvane::menubar
