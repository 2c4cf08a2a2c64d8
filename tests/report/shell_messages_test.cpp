// The shell's own messages reach the log file's sink, the start-up's ones too.

#include "report/shell_messages.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zefra::report {
namespace {

// One test: the messages' state is the process's.
TEST(ShellMessages, EarlyMessagesReachTheFirstSinkAndLaterOnesGoStraightThere) {
  shell_message("sandbox off");
  shell_message("navigation refused");
  std::mutex mutex;
  std::vector<std::string> got;
  set_message_sink([&](std::string_view text) {
    std::lock_guard lock(mutex);
    got.emplace_back(text);
  });
  shell_message("download failed");
  EXPECT_EQ(got, (std::vector<std::string>{"sandbox off", "navigation refused",
                                           "download failed"}));

  // Without a sink (the shell is exiting) nothing is kept for a later one.
  set_message_sink({});
  shell_message("after the log closed");
  std::vector<std::string> later;
  set_message_sink([&](std::string_view text) { later.emplace_back(text); });
  EXPECT_TRUE(later.empty());
  set_message_sink({});
}

}  // namespace
}  // namespace zefra::report
