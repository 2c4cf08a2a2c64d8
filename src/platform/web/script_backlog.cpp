#include "platform/web/script_backlog.h"

#include <iterator>
#include <utility>

namespace zefra::platform::web {

void ScriptBacklog::push(std::string script) {
  if (limit_ == 0) {
    ++dropped_;
    return;
  }
  if (scripts_.size() == limit_) {
    scripts_.pop_front();
    ++dropped_;
  }
  scripts_.push_back(std::move(script));
}

ScriptBacklog::Drained ScriptBacklog::drain() {
  Drained out;
  out.scripts.assign(std::make_move_iterator(scripts_.begin()),
                     std::make_move_iterator(scripts_.end()));
  scripts_.clear();
  out.dropped = std::exchange(dropped_, 0);
  return out;
}

}  // namespace zefra::platform::web
