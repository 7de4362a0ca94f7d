/*
 * Covers the list of heavy applications, the model that publishes it and credits memory after a
 * quit, and the presentation built from the model. The model collects on a background runner,
 * publishes through the main queue, and uses an exit watcher and a timer to decide whether an exit
 * earns credit. Here the runner, the queue, the clock and the watcher are driven by hand, so
 * nothing moves until a test calls settle, advance or exited. That makes overlapping collections
 * and the edges of the quit window repeatable.
 */
#include "menubar/model/MemoryRelief.h"

#include <gtest/gtest.h>

#include <deque>

#include "menubar/FakeServices.h"
#include "menubar/model/MemoryPresentation.h"
#include "menubar/model/StringKeys.h"

namespace corvane::menubar {
namespace {

using namespace std::chrono_literals;
using platform::ActivationPolicy;
using platform::WorkspaceApplication;
using Entry = service::ProcessMemoryReader::Entry;

// Passed to the collector and the model as the helper's own process, so the results don't depend
// on the real pid of the test.
constexpr pid_t kOwnPid = 4242;

// The defaults describe an application that qualifies for the list when given a bundle path:
// regular policy and no identifier that a rule could match.
WorkspaceApplication app(pid_t pid, std::optional<std::string> name, std::optional<std::string> bundle,
                         std::optional<std::string> identifier = std::nullopt,
                         ActivationPolicy policy = ActivationPolicy::regular) {
  WorkspaceApplication a;
  a.pid = pid;
  a.localizedName = std::move(name);
  a.bundlePath = std::move(bundle);
  a.bundleIdentifier = std::move(identifier);
  a.activationPolicy = policy;
  return a;
}

Entry at(std::string path, std::int64_t bytes) { return Entry{std::move(path), bytes}; }

// Reduces the result to names and sizes in list order, so one comparison checks the selection, the
// sums and the sorting together.
std::vector<std::pair<std::string, std::int64_t>> listed(const std::vector<HelperHeavyApp>& apps) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& a : apps) out.emplace_back(a.name, a.footprintBytes);
  return out;
}

// The footprints go in as a callback, not as a value, so that the collector can skip reading them;
// reads counts how often it asked.
std::vector<HelperHeavyApp> collect(const std::vector<WorkspaceApplication>& running, const Footprints& footprints,
                                    int* reads = nullptr) {
  return collectHeavyApps(kHeavyAppLimit, running, [&] {
    if (reads != nullptr) ++*reads;
    return footprints;
  }, kOwnPid);
}

TEST(CollectHeavyApps, ListsRegularApplicationsLargestFirstKeepingTheWorkspaceOrderForTies) {
  const std::vector<WorkspaceApplication> running = {
      app(10, "Alpha", "/opt/alpha"),
      app(11, "Beta", "/opt/beta"),
      app(12, "Gamma", "/opt/gamma"),
      app(13, "Delta", "/opt/delta"),
      app(14, "Epsilon", "/opt/epsilon"),
      app(15, "Zeta", "/opt/zeta"),
      app(16, "Idle", "/opt/idle"),  // no footprint entry: 0, still listed
  };
  const Footprints footprints = {{10, at("/opt/alpha/a", 300)}, {11, at("/opt/beta/b", 500)},
                                 {12, at("/opt/gamma/g", 300)}, {13, at("/opt/delta/d", 300)},
                                 {14, at("/opt/epsilon/e", 100)}, {15, at("/opt/zeta/z", 300)}};
  const auto apps = collect(running, footprints);
  // Five at most; the equal 300s keep the order of the workspace.
  EXPECT_EQ(listed(apps), (std::vector<std::pair<std::string, std::int64_t>>{
                              {"Beta", 500}, {"Alpha", 300}, {"Gamma", 300}, {"Delta", 300}, {"Zeta", 300}}));
  EXPECT_EQ(apps[1], (HelperHeavyApp{10, "Alpha", "/opt/alpha", 300}));

  // The workspace order is Idle, then Gamma, so the result shows the sort by size and not the
  // input order.
  const auto few = collect({app(16, "Idle", "/opt/idle"), app(12, "Gamma", "/opt/gamma")}, footprints);
  EXPECT_EQ(listed(few), (std::vector<std::pair<std::string, std::int64_t>>{{"Gamma", 300}, {"Idle", 0}}));
}

TEST(CollectHeavyApps, LeavesOutTheHelperAgentsAndApplicationsWithoutALocation) {
  // The second entry has a different pid from this process but the helper's identifier, so another
  // running copy is left out as well. The file manager is recognised by its identifier: Nautilus
  // has a different one and stays in the list.
  const std::vector<WorkspaceApplication> running = {
      app(kOwnPid, "Corvane Helper", "/opt/corvane"),  // this process
      app(20, "Helper Copy", "/opt/h", kHelperBundleIdentifier),
      app(21, "Agent", "/opt/agent", "org.example.Agent", ActivationPolicy::accessory),
      app(22, "Daemon", "/opt/daemon", "org.example.Daemon", ActivationPolicy::prohibited),
      app(23, "Nowhere", std::nullopt),
      app(24, "Files", "/usr/bin/nautilus", "org.gnome.Nautilus"),  // not the file manager of the rule
      app(25, "Finder", "/Applications/Finder.app", kFileManagerBundleIdentifier),
  };
  const Footprints footprints = {{kOwnPid, at("/opt/corvane/x", 9)}, {24, at("/usr/bin/nautilus", 7)}};
  EXPECT_EQ(listed(collect(running, footprints)),
            (std::vector<std::pair<std::string, std::int64_t>>{{"Files", 7}}));

  int reads = 0;
  // The three passed in are this process, an accessory and an application without a location.
  EXPECT_TRUE(collect({running[0], running[2], running[4]}, footprints, &reads).empty());
  EXPECT_EQ(reads, 0);  // nothing qualified: footprints are not read
}

TEST(CollectHeavyApps, CountsTheProcessGroupAndEverythingInsideTheBundle) {
  // Another application is counted with this one when its name starts with this name and a space.
  // "Mail Helper" therefore adds to "Mail", while "Mailbox" lacks the space and "mail helper"
  // differs in case. Accessories contribute in this way though they get no row of their own. An
  // application without a name is shown under its bundle's folder name, without ".app".
  const std::vector<WorkspaceApplication> running = {
      app(30, "Mail", "/Applications/Mail.app"),
      app(31, "Mail Helper", "/Applications/Mail Helper.app", std::nullopt, ActivationPolicy::accessory),
      app(32, "Mailbox", "/opt/mailbox"),
      app(33, "mail helper", "/opt/lower", std::nullopt, ActivationPolicy::accessory),
      app(40, "Foo", "/Applications/Foo.app"),
      app(41, "Foo Bar", "/opt/foobar"),
      app(50, std::nullopt, "/Applications/Nameless.app"),
  };
  // Processes that the workspace does not list, such as 42, are matched by path, which must
  // continue the bundle path after a slash. "Foo.app2" and the bare folder path fail that test,
  // and an entry without a path can't match.
  const Footprints footprints = {
      {30, at("/Applications/Mail.app/Contents/MacOS/Mail", 100)},
      {31, at("/Applications/Mail Helper.app/Contents/MacOS/Mail Helper", 10)},
      {32, at("/opt/mailbox/mailbox", 1)},
      {33, at("/opt/lower/x", 2)},
      {40, at("/Applications/Foo.app/Contents/MacOS/Foo", 1000)},
      {41, at("/opt/foobar/foobar", 20)},
      {42, at("/Applications/Foo.app/Contents/Frameworks/Renderer", 300)},  // inside the bundle
      {43, at("/Applications/Foo.app2/x", 4000)},                          // beside it
      {44, at("/Applications/Foo.app", 5000)},                              // the folder itself
      {45, Entry{std::nullopt, 60}},  // no readable executable
      {50, at("/Applications/Nameless.app/Contents/MacOS/N", 3)},
  };
  const auto apps = collect(running, footprints);
  // Foo is 1000 for itself, 300 for the renderer inside its bundle and 20 for "Foo Bar", which
  // makes 1320. "Foo Bar" keeps its own row, so its 20 bytes appear in both. Mail is 100 + 10.
  EXPECT_EQ(listed(apps), (std::vector<std::pair<std::string, std::int64_t>>{
                              {"Foo", 1320}, {"Mail", 110}, {"Foo Bar", 20}, {"Nameless", 3}, {"Mailbox", 1}}));
}

// A main queue and a background runner that run only when the test says.
class ManualQueue final : public platform::MainQueue {
 public:
  void post(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Takes a task off the queue before running it, since the task may post another one; the loop
  // then runs that one too.
  void runAll() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
  }
  std::deque<std::function<void()>> tasks;
};

// Exit watcher without real processes: the test reports an exit through exited(pid). Ids start at
// 1 and are not reused, and cancelling one that has already fired does nothing.
class FakeExitWatcher final : public ExitWatcher {
 public:
  std::optional<WatchId> watch(const WorkspaceApplication& app, std::function<void()> onExit) override {
    const WatchId id = next++;
    watches[id] = {app.pid, std::move(onExit)};
    return id;
  }
  void cancel(WatchId id) override { watches.erase(id); }
  // The process ended: its watches fire.
  void exited(pid_t pid) {
    for (auto it = watches.begin(); it != watches.end();) {
      if (it->second.first != pid) {
        ++it;
        continue;
      }
      // The callback is moved out and its watch erased before the call, because the callback may
      // cancel the same id and would otherwise destroy itself while it runs. Erasing first also
      // yields the iterator for the next watch.
      auto onExit = std::move(it->second.second);
      it = watches.erase(it);
      onExit();
    }
  }
  std::map<WatchId, std::pair<pid_t, std::function<void()>>> watches;
  WatchId next = 1;
};

class ReliefModelTest : public ::testing::Test {
 protected:
  // The browser comes second in the workspace but is the larger, 700 against 200, so after a
  // collection row(0) is the browser and row(1) the editor.
  ReliefModelTest() {
    workspace_.apps = {app(10, "Editor", "/opt/editor"), app(11, "Browser", "/opt/browser")};
    memory_.footprints = {{10, at("/opt/editor/editor", 200)}, {11, at("/opt/browser/browser", 700)}};
    model_ = std::make_unique<HelperMemoryReliefModel>(MemoryReliefServices{
        workspace_, memory_, exits_, scheduler_, mainQueue_,
        [this](std::function<void()> work) { background_.push_back(std::move(work)); }, kOwnPid});
    model_->setOnChange([this] { ++changes_; });
  }
  // Runs the queued collections, then what they published.
  void settle() {
    // Background work goes first because its results are posted to the main queue. A collection
    // requested by a main-queue task waits for the next settle.
    while (!background_.empty()) {
      auto work = std::move(background_.front());
      background_.pop_front();
      work();
    }
    mainQueue_.runAll();
  }
  // Refers into the model's own list, so a test that needs the row after the list has changed must
  // take a copy.
  const HelperHeavyApp& row(std::size_t i) const { return model_->apps().at(i); }

  // The fakes are declared before model_, so they are destroyed after it and the model can still
  // use them while it is torn down.
  testing::FakeWorkspace workspace_;
  testing::FakeProcessMemory memory_;
  FakeExitWatcher exits_;
  testing::ManualClock clock_;
  testing::ManualScheduler scheduler_{clock_};
  ManualQueue mainQueue_;
  std::deque<std::function<void()>> background_;
  // Held by pointer so that a test can destroy the model while its work is still queued.
  std::unique_ptr<HelperMemoryReliefModel> model_;
  int changes_ = 0;
};

TEST_F(ReliefModelTest, LoadsOnlyWhileNoListIsKnownAndShowsTheLastCollectionStarted) {
  EXPECT_FALSE(model_->isLoading());
  model_->refresh();
  EXPECT_TRUE(model_->isLoading());
  EXPECT_TRUE(model_->apps().empty());  // nothing collected on the calling thread
  EXPECT_EQ(workspace_.listings, 0);
  settle();
  EXPECT_FALSE(model_->isLoading());
  ASSERT_EQ(model_->apps().size(), 2u);
  EXPECT_EQ(row(0).name, "Browser");

  // A list on screen stays during a new collection.
  model_->refresh();
  EXPECT_FALSE(model_->isLoading());

  // Two collections in flight: the older one finishes last and is dropped.
  background_.clear();
  model_->refresh();  // older
  // Taken out of the queue so that settle runs the newer collection alone and this one can finish
  // afterwards.
  auto older = std::move(background_.front());
  background_.pop_front();
  workspace_.apps.push_back(app(12, "Player", "/opt/player"));
  memory_.footprints[12] = at("/opt/player/player", 50);
  model_->refresh();  // newer, sees the player
  settle();
  ASSERT_EQ(model_->apps().size(), 3u);
  // Without the player, the older collection finds two applications. If its result were accepted,
  // the final size would be 2 instead of 3.
  workspace_.apps.pop_back();
  older();  // collected without the player, published after the newer one
  mainQueue_.runAll();
  EXPECT_EQ(model_->apps().size(), 3u);
}

TEST_F(ReliefModelTest, AResultArrivingAfterTheModelIsGoneIsDropped) {
  model_->refresh();
  model_.reset();
  settle();  // the work still runs; its publication finds no model
  // One listing proves that the collection did run, so the test really reaches the point where its
  // result has no receiver.
  EXPECT_EQ(workspace_.listings, 1);
}

TEST_F(ReliefModelTest, QuitAsksOnceAndCreditsAnExitWithinTheWindow) {
  model_->refresh();
  settle();
  // A copy, because the exit below removes this row from the model's list.
  const HelperHeavyApp browser = row(0);
  model_->quit(browser);
  model_->quit(browser);  // pressed twice within 15 s: one request
  scheduler_.advance(14s);
  model_->quit(browser);
  EXPECT_EQ(workspace_.terminated, std::vector<pid_t>{11});
  EXPECT_TRUE(model_->closing().contains(11));

  exits_.exited(11);  // within the window
  EXPECT_FALSE(model_->closing().contains(11));
  EXPECT_EQ(model_->freedBytes(), 700);  // the figure the row showed
  ASSERT_EQ(model_->apps().size(), 1u);
  EXPECT_FALSE(model_->isLoading());  // a list is still on screen
  // The fakes forget the browser before settle, so the collection that follows the exit finds the
  // editor alone.
  memory_.footprints.erase(11);
  workspace_.apps.pop_back();
  settle();  // collected again after the exit
  EXPECT_EQ(workspace_.listings, 2);
  EXPECT_EQ(scheduler_.pendingOneShots(), 0u);  // the window's timer went with the credit

  // The last one listed: the list empties and loads until the next collection.
  model_->quit(row(0));
  // Changed after the quit request, so the total grows by the 200 the row showed: 700 + 200 = 900.
  memory_.footprints[10].footprintBytes = 999;  // later readings do not change the credit
  exits_.exited(10);
  EXPECT_EQ(model_->freedBytes(), 900);
  EXPECT_TRUE(model_->apps().empty());
  EXPECT_TRUE(model_->isLoading());
  workspace_.apps.clear();
  settle();
  EXPECT_FALSE(model_->isLoading());
  EXPECT_TRUE(model_->apps().empty());
  EXPECT_EQ(model_->freedBytes(), 900);  // never reset while the model lives
}

TEST_F(ReliefModelTest, AnExitAfterTheWindowOrOfAnotherApplicationIsNotCredited) {
  model_->refresh();
  settle();
  model_->quit(row(0));  // the browser
  // One millisecond short of the 15 s window, to fix on which side the limit falls.
  scheduler_.advance(14999ms);
  EXPECT_TRUE(model_->closing().contains(11));
  scheduler_.advance(1ms);  // the window closes: the Quit button comes back
  EXPECT_TRUE(model_->closing().empty());
  EXPECT_TRUE(exits_.watches.empty());  // no longer watched
  scheduler_.advance(1s);
  // Called directly, as the watch was cancelled when the window closed and exits_ would no longer
  // report this exit.
  model_->handleTermination(11);  // it ends 16 s after the request
  EXPECT_EQ(model_->freedBytes(), 0);
  EXPECT_EQ(model_->apps().size(), 2u);  // listed until the next collection

  // The editor was never asked to quit, so its exit is no credit to the helper.
  model_->handleTermination(10);  // quit some other way
  EXPECT_EQ(model_->apps().size(), 2u);
  EXPECT_EQ(workspace_.listings, 1);

  // A refused request changes nothing.
  workspace_.accepts = false;
  // With the request refused, the row is not marked as closing and no timer is left behind.
  model_->quit(row(1));
  EXPECT_TRUE(model_->closing().empty());
  EXPECT_EQ(scheduler_.pendingOneShots(), 0u);
}

// Holds just the texts compared below; other keys come back as themselves.
Localizer englishTexts() {
  return Localizer(StringTable::parse(R"({"helper_memory.freed_format": "Freed %@",
      "helper_memory.pressure_warning": "High"})", "en"),
                   std::nullopt);
}

TEST_F(ReliefModelTest, PresentsTheSectionsTheRowsAndTheBanner) {
  const Localizer texts = englishTexts();
  HelperMenuInput input;
  input.memory.pressure = HelperMemoryPressure::warning;
  input.memory.swapUsedBytes = 0;
  input.disk = {1000, 900, 100, 0};  // exactly 90 %: no banner

  auto p = presentMemory(input, *model_, texts);
  // Before the first refresh there is neither a list nor a collection under way, so the section is
  // empty and not loading.
  EXPECT_EQ(p.section, MemoryPresentation::Section::empty);  // not yet on screen
  EXPECT_EQ(p.pressureText, "High");
  EXPECT_EQ(p.pressureColor, "Warning");
  EXPECT_FALSE(p.showSwap);
  EXPECT_FALSE(p.freedText);
  EXPECT_FALSE(p.showDiskBanner);

  model_->refresh();
  EXPECT_EQ(presentMemory(input, *model_, texts).section, MemoryPresentation::Section::loading);
  settle();
  model_->quit(row(0));
  input.memory.swapUsedBytes = 1;
  // 90'010 of 100'000 is 90.01 %. Together with the exact 90 % above, it shows that the banner
  // needs more than 90 % in use.
  input.disk = {100'000, 90'010, 9'990, 0};  // 90.01 %
  p = presentMemory(input, *model_, texts);
  EXPECT_EQ(p.section, MemoryPresentation::Section::list);
  ASSERT_EQ(p.rows.size(), 2u);
  // A closing application keeps its row until it exits, and its size stays readable.
  EXPECT_TRUE(p.rows[0].closing);
  EXPECT_FALSE(p.rows[1].closing);
  EXPECT_EQ(p.rows[0].sizeText, "700 bytes");
  EXPECT_TRUE(p.showSwap);
  EXPECT_EQ(p.swapText, "1 byte");
  EXPECT_TRUE(p.showDiskBanner);
  // The disk is as full as before, so the missing installation alone hides the banner.
  input.isCorvaneInstalled = false;
  EXPECT_FALSE(presentMemory(input, *model_, texts).showDiskBanner);

  exits_.exited(11);
  // The freed text appears with the first credit; it was absent above while nothing had been
  // freed.
  EXPECT_EQ(presentMemory(input, *model_, texts).freedText, "Freed 700 bytes");
}

}  // namespace
}  // namespace corvane::menubar
