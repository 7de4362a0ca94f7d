#include "menubar/app/QtMainQueue.h"

#include <QtCore/QMetaObject>

#include "platform/runtime/FreeMemory.h"

namespace corvane::menubar {

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(std::function<void()> task) {
  // A queued call keeps posting order; once the context is gone the task
  // is dropped, as the event loop that would have run it no longer exists.
  QObject* context = context_.data();
  if (context == nullptr) return;
  // A burst of clients can post faster than the tasks run. The queued
  // calls are freed as they run, but the allocator keeps their pages; once
  // a long backlog is worked off they go back to the system.
  if (backlog_->waiting.fetch_add(1) + 1 >= kBacklogWorthTrimming) backlog_->long_ = true;
  QMetaObject::invokeMethod(
      context,
      [backlog = backlog_, task = std::move(task)] {
        task();
        if (backlog->waiting.fetch_sub(1) == 1 && backlog->long_.exchange(false)) platform::returnFreeMemory();
      },
      Qt::QueuedConnection);
}

}  // namespace corvane::menubar
