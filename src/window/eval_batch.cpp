#include "window/eval_batch.h"

#include <thread>
#include <utility>

namespace zefra::window {
namespace {

/// One batch handed out: finished by the page's answer or by the patience timer, whichever
/// comes first. UI thread only.
struct Flight {
  std::function<void()> on_done;
  std::function<void()> cancel_timer;  // empty once the timer fired or was cancelled
  bool finished = false;

  static void finish(const std::shared_ptr<Flight>& f) {
    if (f->finished) return;
    f->finished = true;
    if (auto cancel = std::exchange(f->cancel_timer, nullptr)) cancel();
    std::exchange(f->on_done, nullptr)();
  }
};

}  // namespace

std::shared_ptr<EvalBatches> EvalBatches::create(UiLoop ui, std::size_t capacity_bytes,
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
  (void)ui_.post([self = shared_from_this()] { self->pump(); });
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
    flight->cancel_timer = ui_.after(patience_, [flight] {
      flight->cancel_timer = nullptr;  // the timer is ending by itself
      Flight::finish(flight);
    });
    deliver_(batch.label, std::move(batch.script), [flight] { Flight::finish(flight); });
  }
}

}  // namespace zefra::window
