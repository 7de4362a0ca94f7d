#include "menubar/app/QtMainQueue.h"

#include <QtCore/QMetaObject>

namespace corvane::menubar {

QtMainQueue::QtMainQueue(QObject* context) : context_(context) {}

void QtMainQueue::post(std::function<void()> task) {
  // A queued call keeps posting order; once the context is gone the task
  // is dropped, as the event loop that would have run it no longer exists.
  QObject* context = context_.data();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

}  // namespace corvane::menubar
