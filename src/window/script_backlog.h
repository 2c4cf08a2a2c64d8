#pragma once
// Scripts held for a window while no page can take them (the first page, or the launcher page
// reloaded after the web process ended, is still loading). Bounded by count and by bytes: a
// boot run that keeps reporting while the page is gone (or never comes back, once the shell
// has given up reloading it) must not grow memory without limit. What is lost here costs the
// launcher nothing: a launcher document asks the shell for its state once it has loaded.
// No window toolkit here.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace zefra::window {

class ScriptBacklog {
 public:
  /// How many scripts are kept at most; the oldest go first.
  static constexpr std::size_t kDefaultLimit = 10'000;
  /// How much script text is kept at most: as much as the queue to the pages may hold.
  static constexpr std::size_t kDefaultBytes = std::size_t{4} << 20;

  explicit ScriptBacklog(std::size_t limit = kDefaultLimit, std::size_t max_bytes = kDefaultBytes)
      : limit_(limit), max_bytes_(max_bytes) {}

  /// Keeps `script`; while over either bound, drops the oldest script held and counts it. The
  /// newest script is always kept (a single script larger than the byte bound included), unless
  /// the count bound is zero.
  void push(std::string script);

  struct Drained {
    std::vector<std::string> scripts;  // in the order pushed
    std::size_t dropped = 0;           // scripts lost to the bounds since the last drain
  };
  /// Everything held, and the number dropped; leaves the backlog empty.
  Drained drain();

  std::size_t size() const { return scripts_.size(); }
  /// The script text held.
  std::size_t bytes() const { return bytes_; }

 private:
  void drop_oldest();

  std::size_t limit_;
  std::size_t max_bytes_;
  std::deque<std::string> scripts_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace zefra::window
