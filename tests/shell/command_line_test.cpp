// The command line's parser and the page command that gathers the diagnostics report.

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "shell/diagnostics_command.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra {
namespace {

struct ParseCase {
  std::vector<std::string_view> args;
  CommandLineAction action;
  std::string offending;
  bool inspect = false;
};

TEST(CommandLine, EachOptionIsReadAndAnythingElseIsNot) {
  const std::vector<ParseCase> cases{
      {{}, CommandLineAction::Run, ""},
      {{"--version"}, CommandLineAction::Version, ""},
      {{"--help"}, CommandLineAction::Help, ""},
      {{"-h"}, CommandLineAction::Help, ""},
      {{"--diagnostics"}, CommandLineAction::Diagnostics, ""},
      {{"--inspect"}, CommandLineAction::Run, "", true},
      {{"--inspect", "--diagnostics"}, CommandLineAction::Unknown, "--diagnostics"},
      {{"--inspect=1"}, CommandLineAction::Unknown, "--inspect=1"},
      {{"--bogus"}, CommandLineAction::Unknown, "--bogus"},
      {{"file.mp4"}, CommandLineAction::Unknown, "file.mp4"},
      {{"--version=2"}, CommandLineAction::Unknown, "--version=2"},
      {{"--diagnostics", "--version"}, CommandLineAction::Unknown, "--version"},
      {{""}, CommandLineAction::Unknown, ""},
  };
  for (const auto& c : cases) {
    const CommandLine got = parse_command_line(c.args);
    EXPECT_EQ(got.action, c.action) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(got.offending, c.offending);
    EXPECT_EQ(got.inspect, c.inspect);
  }
}

TEST(CommandLine, TheUsageNamesEveryOption) {
  const std::string usage = usage_text("prog");
  EXPECT_TRUE(usage.starts_with("Usage: prog [OPTION]\n"));
  for (const char* option : {"--diagnostics", "--inspect", "--version", "--help", "-h"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(version_text("prog"), "prog 2.0.0\n");
}

TEST(DiagnosticsCommand, AnswersNotReadyAtOnceThenTheReportOnce) {
  testing::TempDir dir;
  // The report walks uv's cache: an empty one here, not the machine's.
  const testing::ScopedEnv cache("UV_CACHE_DIR", (dir / "uv-cache").string());
  DiagnosticsCommand command(ToolkitVersions{"3.0.0", "2.0.0", "test", {}}, dir / "data",
                             std::unexpected(std::string("no package here")));

  EXPECT_EQ(command.answer(), (nlohmann::json{{"ready", false}}));
  nlohmann::json answer;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    answer = command.answer();
  } while (answer["ready"] == false && std::chrono::steady_clock::now() < give_up);
  ASSERT_EQ(answer["ready"], true) << answer.dump();
  const std::string text = answer["text"];
  EXPECT_NE(text.find("data folder: " + (dir / "data").string()), std::string::npos) << text;
  EXPECT_NE(text.find("GTK: 3.0.0 (test)"), std::string::npos) << text;
  // Answered once: the next question starts a fresh report.
  EXPECT_EQ(command.answer(), (nlohmann::json{{"ready", false}}));
}

}  // namespace
}  // namespace zefra
