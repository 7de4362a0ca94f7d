// The main queue once the tray application runs: tasks are posted to the Qt
// event loop of the application thread, in order.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "platform/runtime/MainQueue.h"

namespace corvane::menubar {

class QtMainQueue final : public platform::MainQueue {
 public:
  // Posts to the thread of the given object (the application object in
  // production). Safe to call from any thread.
  explicit QtMainQueue(QObject* context);
  void post(std::function<void()> task) override;

 private:
  QPointer<QObject> context_;
};

}  // namespace corvane::menubar
