#pragma once
// Scripts held for a window while no page can take them (the first page, or the launcher page
// reloaded after the web process ended, is still loading). Bounded: a boot run that keeps
// reporting while the page is gone must not grow memory without limit. No window toolkit here.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace zefra::platform::web {

class ScriptBacklog {
 public:
  /// How many scripts are kept at most; the oldest go first.
  static constexpr std::size_t kDefaultLimit = 10'000;

  explicit ScriptBacklog(std::size_t limit = kDefaultLimit) : limit_(limit) {}

  /// Keeps `script`; when full, drops the oldest script held and counts it.
  void push(std::string script);

  struct Drained {
    std::vector<std::string> scripts;  // in the order pushed
    std::size_t dropped = 0;           // scripts lost to the bound since the last drain
  };
  /// Everything held, and the number dropped; leaves the backlog empty.
  Drained drain();

  std::size_t size() const { return scripts_.size(); }

 private:
  std::size_t limit_;
  std::deque<std::string> scripts_;
  std::size_t dropped_ = 0;
};

}  // namespace zefra::platform::web
