/*
 * Gathers readings from the services into one snapshot and publishes it. Every trigger set up in
 * start() ends in refresh(), which builds a fresh HelperMenuInput and hands it to publish(). The
 * callbacks reach the model through a weak handle to self_, so one that runs after destruction
 * does nothing.
 */
#include "menubar/model/StatusModel.h"

#include "menubar/model/SummaryPayload.h"

namespace corvane::menubar {

// services_ must stay declared before pressureMonitor_, which is built from its members.
HelperMenuBarStatusModel::HelperMenuBarStatusModel(StatusModelServices services)
    : services_(std::move(services)),
      pressureMonitor_(services_.memory, services_.scheduler),
      self_(std::make_shared<HelperMenuBarStatusModel*>(this)) {
  input_.now = toDate(services_.clock.wallNow());
}

HelperMenuBarStatusModel::~HelperMenuBarStatusModel() {
  if (clientObserver_) services_.notifications.removeObserver(*clientObserver_);
  if (refreshTimer_) services_.scheduler.cancel(*refreshTimer_);
}

void HelperMenuBarStatusModel::start() {
  std::weak_ptr<HelperMenuBarStatusModel*> weak = self_;
  platform::MainQueue& mainQueue = services_.mainQueue;
  // The socket service posts from its own threads; the refresh belongs on
  // the main thread. One refresh still waiting there covers every client
  // admitted before it starts: the flag is cleared before it reads
  // anything, so a client admitted after that queues a refresh of its own.
  clientObserver_ = services_.notifications.addObserver(
      std::string(platform::notifications::clientConnected),
      [weak, &mainQueue, queued = clientRefreshQueued_] {
        if (queued->exchange(true)) return;
        mainQueue.post([weak, queued] {
          queued->store(false);
          if (auto self = weak.lock()) (*self)->refresh();
        });
      });
  refreshTimer_ = services_.scheduler.every(kStatusRefreshInterval, [weak] {
    if (auto self = weak.lock()) (*self)->refresh();
  });
  pressureMonitor_.start([weak] {
    if (auto self = weak.lock()) (*self)->handleMemoryPressureEvent();
  });
  refresh();
}

void HelperMenuBarStatusModel::handleMemoryPressureEvent() {
  refresh();
  std::weak_ptr<HelperMenuBarStatusModel*> weak = self_;
  // The follow-up's timer id is not kept: events at 0 s and 10 s bring extra refreshes at 31 s and
  // 41 s, and one left over at destruction finds the handle expired.
  services_.scheduler.after(kMemoryPressureFollowUp, [weak] {
    if (auto self = weak.lock()) (*self)->refresh();
  });
}

void HelperMenuBarStatusModel::refresh() {
  // A stored scenario name that previewInput() recognises replaces all readings and leaves
  // memoryElevatedSince_ as it was; an unknown name falls through to the real ones.
  if (const auto name = services_.defaults.text(defaults_keys::menuScenario)) {
    if (auto preview = HelperMenuInput::previewInput(*name, toDate(services_.clock.wallNow()))) {
      publish(std::move(*preview));
      return;
    }
  }
  const Date now = toDate(services_.clock.wallNow());
  const auto pressure = services_.memory.pressureLevel();
  if (pressure != HelperMemoryPressure::normal) {
    // Only the first elevated reading sets the time: elevated at 10:00 and still at 10:01 keeps
    // 10:00, and a normal reading clears it.
    if (!memoryElevatedSince_) memoryElevatedSince_ = now;
  } else {
    memoryElevatedSince_.reset();
  }
  HelperMenuInput next;
  const AccessAndInstallation checks = services_.probes.checkAccessAndInstallation();
  next.hasDiskAccess = checks.hasFullDiskAccess;
  if (!next.hasDiskAccess) next.accessGuidance = services_.probes.accessGuidance();
  next.isCorvaneInstalled = checks.isCorvaneAppInstalled;
  next.isCorvaneRunning = services_.mainApp.isRunning();
  next.disk = diskMetricsForHomeVolume(services_.homeFolder, services_.volumes);
  next.summary = readSummaryFile(services_.summaryFilePath);
  next.memory = {pressure, services_.memory.swapUsedBytes(), memoryElevatedSince_};
  next.now = now;
  publish(std::move(next));
}

void HelperMenuBarStatusModel::publish(HelperMenuInput input) {
  // Stored before the callback runs, so a listener that reads input() sees the new snapshot.
  input_ = std::move(input);
  if (onPublish_) onPublish_();
}

}  // namespace corvane::menubar
