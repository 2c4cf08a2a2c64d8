#include "window/script_backlog.h"

#include <iterator>
#include <utility>

namespace zefra::window {

void ScriptBacklog::drop_oldest() {
  bytes_ -= scripts_.front().size();
  scripts_.pop_front();
  ++dropped_;
}

void ScriptBacklog::push(std::string script) {
  if (limit_ == 0) {
    ++dropped_;
    return;
  }
  while (!scripts_.empty() &&
         (scripts_.size() >= limit_ || bytes_ + script.size() > max_bytes_)) {
    drop_oldest();
  }
  bytes_ += script.size();
  scripts_.push_back(std::move(script));
}

ScriptBacklog::Drained ScriptBacklog::drain() {
  Drained out;
  out.scripts.assign(std::make_move_iterator(scripts_.begin()),
                     std::make_move_iterator(scripts_.end()));
  scripts_.clear();
  bytes_ = 0;
  out.dropped = std::exchange(dropped_, 0);
  return out;
}

}  // namespace zefra::window
