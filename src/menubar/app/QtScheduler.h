// Timers on the Qt event loop for the tray models.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <map>

#include "menubar/model/Scheduler.h"

namespace corvane::menubar {

// Every timer lives in one map under its id; after() and every() differ only in the repeat flag
// they pass to add().
class QtScheduler final : public Scheduler {
 public:
  QtScheduler() = default;
  ~QtScheduler() override;
  QtScheduler(const QtScheduler&) = delete;
  QtScheduler& operator=(const QtScheduler&) = delete;

  TimerId after(Duration delay, std::function<void()> task) override;
  TimerId every(Duration interval, std::function<void()> task) override;
  void cancel(TimerId id) override;

 private:
  TimerId add(Duration interval, bool repeat, std::function<void()> task);
  // Owning pointers: the destructor deletes what is left, while cancel() uses deleteLater(), so a
  // task may cancel its own timer while that timer's handler is still running.
  std::map<TimerId, QTimer*> timers_;
  TimerId next_ = 1;
};

}  // namespace corvane::menubar
