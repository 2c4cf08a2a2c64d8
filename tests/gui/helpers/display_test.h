#pragma once
// The base of every test that uses the X display. Without a display (outside xvfb-run) the
// test is skipped; otherwise this process's display connection is opened for the rest of the
// process (see x_display.h), so that the server never resets under a shell the test starts.
// Each test gets a fresh folder of its own, removed after everything the test owned has gone.
// Test thread only.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/helpers/x_display.h"
#include "support/scratch.h"

namespace zefra::gui_test {

/// Skips the running test when there is no display, and otherwise opens the connection (a
/// fatal failure when the display accepts none). For a case that cannot be a DisplayTest (in
/// a suite whose other cases need no display); check stopped() after it.
inline void use_display() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display (run under xvfb-run)";
  ASSERT_TRUE(open_display()) << "the X display accepts no connection";
}

/// After use_display(): true when the test is not to go on.
inline bool stopped() {
  return ::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure();
}

class DisplayTest : public ::testing::Test {
 protected:
  /// A derived SetUp calls this first and returns when stopped().
  void SetUp() override { use_display(); }

  /// Declared first, so removed last: after the shells and servers of a derived fixture.
  testing::TempDir tmp;
};

}  // namespace zefra::gui_test
