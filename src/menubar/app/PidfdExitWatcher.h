// Watches pinned applications end: a pidfd becomes readable when its process
// exits, so the Qt event loop hears of it through a socket notifier; nothing
// polls or sleeps.
#pragma once

#include <QtCore/QObject>
#include <map>
#include <memory>

#include "menubar/model/MemoryRelief.h"

class QSocketNotifier;

namespace corvane::menubar {

class PidfdExitWatcher final : public ExitWatcher {
 public:
  PidfdExitWatcher();
  ~PidfdExitWatcher() override;
  PidfdExitWatcher(const PidfdExitWatcher&) = delete;
  PidfdExitWatcher& operator=(const PidfdExitWatcher&) = delete;

  std::optional<WatchId> watch(const platform::WorkspaceApplication& app, std::function<void()> onExit) override;
  void cancel(WatchId id) override;
  std::size_t watching() const { return watches_.size(); }

 private:
  struct Watch {
    std::shared_ptr<const int> pidfd;  // kept open while it is watched
    std::unique_ptr<QSocketNotifier> notifier;
  };
  std::map<WatchId, Watch> watches_;
  WatchId next_ = 1;
};

}  // namespace corvane::menubar
