#include "menubar/app/QtScheduler.h"

namespace corvane::menubar {

QtScheduler::~QtScheduler() {
  for (auto& [id, timer] : timers_) delete timer;
}

Scheduler::TimerId QtScheduler::after(Duration delay, std::function<void()> task) {
  return add(delay, false, std::move(task));
}

Scheduler::TimerId QtScheduler::every(Duration interval, std::function<void()> task) {
  return add(interval, true, std::move(task));
}

void QtScheduler::cancel(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();
  timers_.erase(it);
}

Scheduler::TimerId QtScheduler::add(Duration interval, bool repeat, std::function<void()> task) {
  const TimerId id = next_++;
  auto* timer = new QTimer;  // owned here, not by a parent that may go first
  // Precise timers: the 31-second follow-up must not come early, and a
  // coarse timer may fire up to 5 % off.
  timer->setTimerType(Qt::PreciseTimer);
  timer->setSingleShot(!repeat);
  timer->setInterval(interval);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, repeat, task = std::move(task)] {
    if (!repeat) cancel(id);
    task();
  });
  timers_.emplace(id, timer);
  timer->start();
  return id;
}

}  // namespace corvane::menubar
