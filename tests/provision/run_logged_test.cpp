#include "provision/run_logged.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "common/fs_util.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra {
namespace {

using testing::make_fake_app;

std::vector<std::string> forwarded(const std::string& bytes) {
  auto app = make_fake_app();
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  os::UniqueFd read_end(fds[0]), write_end(fds[1]);
  // Written from a thread so input larger than the pipe cannot block the test.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(write_end.get(), bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    write_end.reset();
  });
  forward_lines(*app->reporter(), std::move(read_end));
  writer.join();
  return app->logs();
}

TEST(ForwardLines, SplitsTrimsAndDropsEmptyLines) {
  const std::string long_line(20000, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing", "", {}},
      {"four lines", "a\n\n   \n  b  \n", {"a", "b"}},
      {"no final line feed", "one\ntwo", {"one", "two"}},
      {"crlf", "one\r\ntwo\r\n", {"one", "two"}},
      {"progress rewrites", "10%\r50%\r100%\ndone\n", {"10%", "50%", "100%", "done"}},
      {"inner white space kept", "\ta \t b\x0b\x0c\n", {"a \t b"}},
      {"unicode white space",
       "\xc2\xa0\xe3\x80\x80wide\xe2\x80\x83 \xe2\x80\xa8\n\xc2\x85\n",
       {"wide"}},
      {"non-ASCII text kept", "caf\xc3\xa9 \xe4\xb8\xad\n", {"caf\xc3\xa9 \xe4\xb8\xad"}},
      {"invalid UTF-8 replaced, reading goes on",
       "ok\n\xff\xfe bad\nlater\n",
       {"ok", "\xef\xbf\xbd\xef\xbf\xbd bad", "later"}},
      {"invalid in the last line", "ok\nbad \xc3", {"ok", "bad \xef\xbf\xbd"}},
      {"longer than the buffer", long_line + "\nend", {long_line, "end"}},
      {"crlf across buffer edge",
       std::string(8191, 'y') + "\r\nz\n",
       {std::string(8191, 'y'), "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(forwarded(c.input), c.lines) << c.name;
}

TEST(ForwardLines, NoStreamDoesNothing) {
  auto app = make_fake_app();
  forward_lines(*app->reporter(), os::UniqueFd());
  EXPECT_TRUE(app->events().empty());
}

TEST(ForwardLines, EventsCarryOnlyTheLog) {
  auto app = make_fake_app();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], " hi \n", 5), 5);
  ::close(fds[1]);
  forward_lines(*app->reporter(), os::UniqueFd(fds[0]));
  ASSERT_EQ(app->events().size(), 1u);
  EXPECT_EQ(app->events()[0].dump(),
            R"({"error":null,"log":"hi","message":null,"pct":null,"url":null})");
}

os::Command sh(const std::string& script) {
  return os::make_command("sh", {"-c", script});
}

// A command that draws a progress bar over itself for a long time (no line feed at all):
// the log gets one small line per redraw, each marked as drawn over but the last, never one
// growing line.
TEST(RunLogged, CarriageReturnProgressComesInSmallRedrawnLines) {
  constexpr int kRedraws = 10000;  // 160 KB without a line feed: more than two pieces at the cap
  for (const bool on_stderr : {false, true}) {
    SCOPED_TRACE(on_stderr ? "standard error" : "standard output");
    auto app = make_fake_app();
    auto r = run_logged(*app->reporter(),
                        sh("yes 'downloading 42%' | head -n " + std::to_string(kRedraws) +
                           " | tr '\\n' '\\r'" + (on_stderr ? " >&2" : "")));
    ASSERT_TRUE(r) << r.error();
    const auto events = app->events();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kRedraws));
    std::size_t redrawn = 0, longest = 0;
    for (const auto& e : events) {
      longest = std::max(longest, e["log"].get<std::string>().size());
      redrawn += e.contains("redrawn") && e["redrawn"] == true;
    }
    EXPECT_EQ(longest, std::string("downloading 42%").size());
    // The last one ended at the end of the output: nothing draws over it.
    EXPECT_EQ(redrawn, static_cast<std::size_t>(kRedraws) - 1);
    EXPECT_FALSE(events.back().contains("redrawn"));
  }
}

TEST(RunLogged, ForwardsBothStreamsAndReportsTheEnd) {
  struct Case {
    const char* name;
    std::string script;
    std::vector<std::string> lines;  // in order, stdout and stderr as each prints alone
    std::optional<std::string> error;
    std::optional<int> exit_code, signal;  // of a failed run
  } cases[] = {
      {"silent success", "exit 0", {}, std::nullopt, std::nullopt, std::nullopt},
      {"four lines", "printf 'a\\n\\n   \\n  b  \\n'", {"a", "b"}, std::nullopt, std::nullopt, std::nullopt},
      {"no final line feed", "printf 'x\\ny'", {"x", "y"}, std::nullopt, std::nullopt, std::nullopt},
      {"progress", "printf '1%%\\r2%%\\r3%%\\n'", {"1%", "2%", "3%"}, std::nullopt, std::nullopt, std::nullopt},
      {"standard error", "printf 'e1\\ne2\\n' >&2", {"e1", "e2"}, std::nullopt, std::nullopt, std::nullopt},
      {"unicode blanks",
       "printf '\\342\\200\\203 \\303\\251t\\303\\251 \\343\\200\\200\\n'",
       {"\xc3\xa9t\xc3\xa9"},
       std::nullopt, std::nullopt, std::nullopt},
      {"exit code after output",
       "echo before; exit 3",
       {"before"},
       "Command exited with status exit status: 3",
       3,
       std::nullopt},
      {"killed",
       "echo dying; kill -9 $$",
       {"dying"},
       "Command exited with status signal: 9 (SIGKILL)",
       std::nullopt,
       9},
  };
  for (const auto& c : cases) {
    auto app = make_fake_app();
    auto r = run_logged(*app->reporter(), sh(c.script));
    EXPECT_EQ(app->logs(), c.lines) << c.name;
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text, *c.error) << c.name;
      // Callers go by the kind and the status, never by the text.
      EXPECT_EQ(r.error().kind, CommandFailureKind::Exited) << c.name;
      ASSERT_TRUE(r.error().status) << c.name;
      EXPECT_EQ(r.error().status->code(), c.exit_code) << c.name;
      EXPECT_EQ(r.error().status->signal(), c.signal) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << r.error();
    }
  }
}

TEST(RunLogged, OutputThatIsNotUtf8NeitherStopsTheLogNorKillsTheCommand) {
  // The fake uv names a package in Latin-1 and then writes more than a pipe holds; a reader
  // that gave up at that line would kill it with SIGPIPE or leave it blocked.
  testing::TempDir tmp;
  testing::ScopedEnv noise("FAKE_UV_LATIN1", "1");
  testing::ScopedEnv log("FAKE_UV_LOG", (tmp / "calls.log").string());
  auto app = make_fake_app();
  auto r = run_logged(*app->reporter(), os::make_command(
                                         std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/fake_uv",
                                         {"pip", "install", "--python", "/bin/sh", "x"}));
  ASSERT_TRUE(r) << r.error();
  const auto logs = app->logs();
  EXPECT_NE(std::find(logs.begin(), logs.end(), "Downloading caf\xef\xbf\xbd-package"), logs.end());
  ASSERT_FALSE(logs.empty());
  EXPECT_EQ(logs.back(), "Installed 1 packages in 1ms");
}

TEST(RunLogged, StartFailuresAreReportedAsSuch) {
  testing::TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "plain", "echo hi\n"));
  struct Case {
    std::string program, error;
  } cases[] = {
      {"zefra-no-such-program", "Failed to start command: No such file or directory (os error 2)"},
      {(tmp / "missing").string(),
       "Failed to start command: No such file or directory (os error 2)"},
      {(tmp / "plain").string(), "Failed to start command: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    auto app = make_fake_app();
    auto r = run_logged(*app->reporter(), os::make_command(c.program, {}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(r.error().kind, CommandFailureKind::NotStarted);
    EXPECT_FALSE(r.error().status);
    EXPECT_TRUE(app->events().empty());
  }
}

TEST(RunLogged, InvalidLineIsShownReplacedAndBothStreamsGoOn) {
  auto app = make_fake_app();
  auto r = run_logged(*app->reporter(),
                      sh("printf 'o1\\n'; printf 'e1\\n\\377bad\\ne2\\n' >&2; sleep 0.05; "
                         "printf 'o2\\no3\\n'; printf 'e3\\n' >&2"));
  ASSERT_TRUE(r) << r.error();
  const auto logs = app->logs();
  auto has = [&](const char* s) { return std::find(logs.begin(), logs.end(), s) != logs.end(); };
  EXPECT_TRUE(has("o1") && has("o2") && has("o3") && has("e1") && has("e2") && has("e3"));
  EXPECT_TRUE(has("\xef\xbf\xbd" "bad"));
  EXPECT_EQ(logs.size(), 7u);
}

TEST(RunLogged, DrainsMoreThanAPipeHoldsOnBothStreams) {
  auto app = make_fake_app();
  const int n = 3000;  // about 140 KB per stream, twice what a pipe buffers
  auto r = run_logged(*app->reporter(),
                      sh("seq -f 'o%05g-....................................' 1 3000 & "
                         "seq -f 'e%05g-....................................' 1 3000 >&2; wait"));
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> out, err;
  for (const auto& l : app->logs()) (l[0] == 'o' ? out : err).push_back(l);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(n));
  ASSERT_EQ(err.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  EXPECT_TRUE(std::is_sorted(err.begin(), err.end()));
  EXPECT_EQ(out.back(), "o03000-....................................");
}

TEST(RunLogged, WaitsForOutputOfProcessesTheCommandLeftBehind) {
  // The background child keeps standard output open after the shell exits: its line must
  // still be forwarded before run_logged returns.
  auto app = make_fake_app();
  auto r = run_logged(*app->reporter(), sh("(sleep 0.2; echo late) & echo early"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(app->logs(), (std::vector<std::string>{"early", "late"}));
}

}  // namespace
}  // namespace zefra
