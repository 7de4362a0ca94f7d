// The main queue once the tray application runs: tasks are posted to the Qt
// event loop of the application thread, in order.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/runtime/MainQueue.h"

namespace corvane::menubar {

class QtMainQueue final : public platform::MainQueue {
 public:
  // A backlog at least this long that has been worked off leaves its
  // memory to the system.
  static constexpr std::size_t kBacklogWorthTrimming = 1024;

  // Posts to the thread of the given object (the application object in
  // production). Safe to call from any thread.
  explicit QtMainQueue(QObject* context);
  void post(std::function<void()> task) override;

 private:
  struct Backlog {
    std::atomic<std::size_t> waiting{0};
    std::atomic<bool> long_{false};
  };

  QPointer<QObject> context_;
  std::shared_ptr<Backlog> backlog_ = std::make_shared<Backlog>();
};

}  // namespace corvane::menubar
