#include "platform/gtk/eval_batch.h"

#include <glib.h>

#include <thread>
#include <utility>

namespace zefra::platform::gtk {
namespace {

/// One batch handed out: finished by the page's answer or by the patience timer, whichever
/// comes first. UI thread only.
struct Flight {
  std::function<void()> on_done;
  guint timer = 0;
  bool finished = false;

  static void finish(const std::shared_ptr<Flight>& f) {
    if (f->finished) return;
    f->finished = true;
    if (f->timer != 0) g_source_remove(std::exchange(f->timer, 0));
    std::exchange(f->on_done, nullptr)();
  }
};

}  // namespace

std::shared_ptr<EvalBatches> EvalBatches::create(std::shared_ptr<UiQueue> ui,
                                                 std::size_t capacity_bytes,
                                                 std::size_t batch_bytes, Deliver deliver,
                                                 std::chrono::milliseconds patience) {
  std::shared_ptr<EvalBatches> self(new EvalBatches(std::move(ui), std::move(deliver), patience));
  std::weak_ptr<EvalBatches> weak = self;
  self->queue_ = std::make_unique<ScriptQueue>(
      capacity_bytes,
      [weak] {
        if (auto s = weak.lock()) s->wake();
      },
      std::chrono::seconds(10), batch_bytes);
  self->queue_->set_consumer(std::this_thread::get_id());
  return self;
}

void EvalBatches::wake() {
  (void)ui_->post([self = shared_from_this()] { self->pump(); });
}

void EvalBatches::pump() {
  if (in_flight_ > 0) return;
  auto batches = queue_->take();
  if (batches.empty()) return;  // idle: the next push wakes us
  in_flight_ = static_cast<int>(batches.size());
  for (auto& batch : batches) {
    auto flight = std::make_shared<Flight>();
    // Posted rather than called: a page that answers at once must not recurse into pump.
    flight->on_done = [self = shared_from_this()] {
      if (--self->in_flight_ == 0) self->wake();
    };
    flight->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(patience_.count()),
        [](gpointer data) -> gboolean {
          auto& f = *static_cast<std::shared_ptr<Flight>*>(data);
          f->timer = 0;  // this source is ending by itself
          Flight::finish(f);
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Flight>(flight),
        [](gpointer data) { delete static_cast<std::shared_ptr<Flight>*>(data); });
    deliver_(batch.label, std::move(batch.script), [flight] { Flight::finish(flight); });
  }
}

}  // namespace zefra::platform::gtk
