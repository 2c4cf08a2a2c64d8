#pragma once
// One connection to the X display, held for as long as a test runs.
//
// Xvfb as xvfb-run starts it resets itself whenever its last client disconnects, and a
// connection that arrives during that reset is dropped without a word: the shell a test starts
// right after the previous test ended then fails with "cannot open a display" (about one quick
// reconnect in a hundred on this machine). A test that holds a connection of its own first
// (retrying while a reset is in progress) keeps the server from resetting under it.
// Kept apart from the tests: Xlib's macros clash with GoogleTest.

#include <chrono>
#include <expected>
#include <string>

namespace zefra::gui_test {

class DisplayHold {
 public:
  /// Connects to $DISPLAY, trying again every 50 ms for up to `limit`.
  static std::expected<DisplayHold, std::string> open(
      std::chrono::milliseconds limit = std::chrono::seconds(10));

  DisplayHold(DisplayHold&& other) noexcept;
  DisplayHold& operator=(DisplayHold&& other) noexcept;
  DisplayHold(const DisplayHold&) = delete;
  DisplayHold& operator=(const DisplayHold&) = delete;
  ~DisplayHold();

 private:
  explicit DisplayHold(void* display) : display_(display) {}
  void* display_ = nullptr;  // Display*
};

}  // namespace zefra::gui_test
