// The one live source of the status item and the panel: it keeps the
// current snapshot and takes a new one at creation, after every admitted
// client, every 60 seconds, and on every memory-pressure event with a
// second refresh 31 seconds later.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "menubar/model/DiskMetrics.h"
#include "menubar/model/HelperDefaults.h"
#include "menubar/model/MemoryPressureMonitor.h"
#include "menubar/model/MemoryReadings.h"
#include "menubar/model/MenuInput.h"
#include "menubar/model/Scheduler.h"
#include "menubar/model/SystemServices.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainQueue.h"
#include "platform/desktop/NotificationCenter.h"

namespace corvane::menubar {

inline constexpr Scheduler::Duration kStatusRefreshInterval{60'000};
inline constexpr Scheduler::Duration kMemoryPressureFollowUp{31'000};

struct StatusModelServices {
  HelperDefaults& defaults;  // the standard store (debug scenario key)
  StatusProbes& probes;
  MainApplication& mainApp;
  const MemoryReader& memory;
  const VolumeReader& volumes;
  std::string homeFolder;         // whose volume the disk figures describe
  std::string summaryFilePath;
  const platform::Clock& clock;
  Scheduler& scheduler;
  platform::NotificationCenter& notifications;
  platform::MainQueue& mainQueue;  // where client notifications are handled
};

class HelperMenuBarStatusModel {
 public:
  // Sets the initial snapshot only; start() subscribes and refreshes.
  explicit HelperMenuBarStatusModel(StatusModelServices services);
  ~HelperMenuBarStatusModel();
  HelperMenuBarStatusModel(const HelperMenuBarStatusModel&) = delete;
  HelperMenuBarStatusModel& operator=(const HelperMenuBarStatusModel&) = delete;

  // Observes client connections, starts the 60-second timer and the
  // pressure events, then refreshes once.
  void start();

  const HelperMenuInput& input() const { return input_; }
  std::optional<Date> memoryElevatedSince() const { return memoryElevatedSince_; }

  void refresh();
  void handleMemoryPressureEvent();

  // Called after every published snapshot, also when it equals the last.
  void setOnPublish(std::function<void()> onPublish) { onPublish_ = std::move(onPublish); }

 private:
  void publish(HelperMenuInput input);

  StatusModelServices services_;
  HelperMenuInput input_;
  std::optional<Date> memoryElevatedSince_;
  std::function<void()> onPublish_;
  MemoryPressureMonitor pressureMonitor_;
  std::optional<platform::NotificationCenter::Token> clientObserver_;
  std::optional<Scheduler::TimerId> refreshTimer_;
  // Set while a refresh for admitted clients waits on the main queue: a
  // client admitted meanwhile is answered by that refresh, which has not
  // read anything yet. A burst of clients thus queues one refresh at a
  // time, not one per client.
  std::shared_ptr<std::atomic<bool>> clientRefreshQueued_ = std::make_shared<std::atomic<bool>>(false);
  // Work queued elsewhere holds this weakly and does nothing once the model
  // is gone.
  std::shared_ptr<HelperMenuBarStatusModel*> self_;
};

}  // namespace corvane::menubar
