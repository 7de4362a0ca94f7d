/*
 * Ties each watched process to a socket notifier on its pidfd, kept in watches_ under an id until
 * the exit fires or cancel() removes it.
 */
#include "menubar/app/PidfdExitWatcher.h"

#include <QtCore/QSocketNotifier>

namespace corvane::menubar {

PidfdExitWatcher::PidfdExitWatcher() = default;
PidfdExitWatcher::~PidfdExitWatcher() = default;

std::optional<ExitWatcher::WatchId> PidfdExitWatcher::watch(const platform::WorkspaceApplication& app,
                                                            std::function<void()> onExit) {
  // Without a pidfd there is nothing to wait on; no id is used up.
  if (!app.pidfd) return std::nullopt;
  const WatchId id = next_++;
  Watch& watch = watches_[id];
  watch.pidfd = app.pidfd;
  watch.notifier = std::make_unique<QSocketNotifier>(*app.pidfd, QSocketNotifier::Read);
  QObject::connect(watch.notifier.get(), &QSocketNotifier::activated, watch.notifier.get(),
                   [this, id, onExit = std::move(onExit)] {
                     // Once: the watch ends before the caller hears of the exit,
                     // so the callback may start new watches or cancel others.
                     const auto it = watches_.find(id);
                     if (it == watches_.end()) return;
                     it->second.notifier->setEnabled(false);
                     // This lambda belongs to a connection of the notifier that is now signalling,
                     // so deleting it here would destroy onExit before it is called.
                     it->second.notifier.release()->deleteLater();
                     watches_.erase(it);
                     onExit();
                   });
  return id;
}

void PidfdExitWatcher::cancel(WatchId id) {
  const auto it = watches_.find(id);
  // An id that has already fired or been cancelled is ignored.
  if (it == watches_.end()) return;
  it->second.notifier->setEnabled(false);
  watches_.erase(it);
}

}  // namespace corvane::menubar
