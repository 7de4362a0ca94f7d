// Memory relief: the five running applications that use the most memory,
// a polite quit for one of them, and the memory credited for each one that
// ends within 15 seconds of being asked.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "menubar/model/Scheduler.h"
#include "platform/runtime/MainQueue.h"
#include "platform/apps/WorkspaceApplications.h"
#include "service/ProcessMemoryReader.h"

namespace corvane::menubar {

using Footprints = std::map<pid_t, service::ProcessMemoryReader::Entry>;

struct HelperHeavyApp {
  std::int32_t pid = 0;
  std::string name;        // the localised name, else the bundle's file name without extension
  std::string bundlePath;  // where the application is installed
  std::int64_t footprintBytes = 0;

  friend bool operator==(const HelperHeavyApp&, const HelperHeavyApp&) = default;

  // The listed record for one running application: its own process, the
  // applications whose name is its name and one space ("Mail Helper" for
  // "Mail"), and every other process inside its bundle. None without a
  // bundle.
  static std::optional<HelperHeavyApp> make(const platform::WorkspaceApplication& application,
                                            const std::vector<platform::WorkspaceApplication>& runningApplications,
                                            const Footprints& footprints);
};

// Where memory relief reads footprints; any thread.
class ProcessMemorySource {
 public:
  virtual ~ProcessMemorySource() = default;
  virtual Footprints readAll() = 0;
};

// The process table's footprints.
class SystemProcessMemorySource final : public ProcessMemorySource {
 public:
  Footprints readAll() override { return service::ProcessMemoryReader::readAll(); }
};

// Tells when a pinned application has ended. The watcher calls onExit on
// the main thread, at most once, unless the watch is cancelled first.
class ExitWatcher {
 public:
  using WatchId = std::uint64_t;
  virtual ~ExitWatcher() = default;
  // None when the application cannot be watched (it was never pinned).
  virtual std::optional<WatchId> watch(const platform::WorkspaceApplication& app, std::function<void()> onExit) = 0;
  virtual void cancel(WatchId id) = 0;
};

// Runs work away from the main thread.
using BackgroundRunner = std::function<void(std::function<void()>)>;

inline constexpr std::size_t kHeavyAppLimit = 5;
inline constexpr Scheduler::Duration kQuitCreditWindow{15'000};
// Bundle identifiers never listed: the helper's own, and the file manager's
// (which has no counterpart here and excludes nothing).
inline constexpr const char* kHelperBundleIdentifier = "com.halvorsent.CorvaneHelper";
inline constexpr const char* kFileManagerBundleIdentifier = "com.apple.finder";

// The heaviest regular applications, largest footprint first (equal
// footprints keep the workspace's order), at most `limit`. The helper's own
// process is never listed. Footprints are read once, and only when some
// application qualifies.
std::vector<HelperHeavyApp> collectHeavyApps(std::size_t limit,
                                             const std::vector<platform::WorkspaceApplication>& runningApplications,
                                             const std::function<Footprints()>& readFootprints, pid_t ownPid);

struct MemoryReliefServices {
  platform::WorkspaceApplications& workspace;
  ProcessMemorySource& memory;
  ExitWatcher& exits;
  Scheduler& scheduler;
  platform::MainQueue& mainQueue;  // where collections publish
  BackgroundRunner runInBackground;
  pid_t ownPid = 0;
};

// The model behind the memory screen; used on the main thread only.
class HelperMemoryReliefModel {
 public:
  explicit HelperMemoryReliefModel(MemoryReliefServices services);
  ~HelperMemoryReliefModel();
  HelperMemoryReliefModel(const HelperMemoryReliefModel&) = delete;
  HelperMemoryReliefModel& operator=(const HelperMemoryReliefModel&) = delete;

  const std::vector<HelperHeavyApp>& apps() const { return apps_; }
  const std::set<std::int32_t>& closing() const { return closing_; }
  std::int64_t freedBytes() const { return freedBytes_; }
  bool isLoading() const { return isLoading_; }
  // The icon of a listed application, as its entry names it.
  std::optional<std::string> iconName(std::int32_t pid) const;

  // Starts a collection off the main thread; returns at once. Its result is
  // published on the main queue unless a newer collection was started
  // meanwhile (the last one started is the one shown).
  void refresh();
  // Asks the application to quit; nothing when it is already closing, gone,
  // or refuses.
  void quit(const HelperHeavyApp& app);
  // An application that was asked to quit has ended.
  void handleTermination(std::int32_t pid);

  // Called after every change of the published state.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

 private:
  void publish(std::uint64_t generation, std::vector<HelperHeavyApp> apps,
               std::map<std::int32_t, platform::WorkspaceApplication> listed);
  void windowEnded(std::int32_t pid);
  void changed() {
    if (onChange_) onChange_();
  }

  MemoryReliefServices services_;
  std::vector<HelperHeavyApp> apps_;
  std::set<std::int32_t> closing_;
  std::int64_t freedBytes_ = 0;
  bool isLoading_ = false;
  std::function<void()> onChange_;
  // The running application behind each listed row, pinned at collection.
  std::map<std::int32_t, platform::WorkspaceApplication> listed_;
  std::map<std::int32_t, ExitWatcher::WatchId> watches_;
  std::map<std::int32_t, Scheduler::TimerId> windows_;
  std::uint64_t started_ = 0;
  // Work queued elsewhere holds this weakly and does nothing once the model
  // is gone.
  std::shared_ptr<HelperMemoryReliefModel*> self_;
};

}  // namespace corvane::menubar
