#include "window/gtk/ui_queue.h"

#include <glib.h>

namespace zefra::window::gtk {
namespace {
// Tasks run per dispatch before input and drawing get their turn again.
constexpr int kTasksPerDispatch = 64;
}  // namespace

bool UiQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    if (scheduled_) return true;
    scheduled_ = true;
  }
  // The source holds the queue alive until it is removed.
  g_idle_add_full(G_PRIORITY_DEFAULT, &UiQueue::drain,
                  new std::shared_ptr<UiQueue>(shared_from_this()),
                  [](void* p) { delete static_cast<std::shared_ptr<UiQueue>*>(p); });
  return true;
}

void UiQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(tasks_);
}

int UiQueue::drain(void* data) {
  UiQueue& q = **static_cast<std::shared_ptr<UiQueue>*>(data);
  for (int i = 0; i < kTasksPerDispatch; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(q.mutex_);
      if (q.closed_ || q.tasks_.empty()) {
        q.scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      task = std::move(q.tasks_.front());
      q.tasks_.pop_front();
    }
    task();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace zefra::window::gtk
