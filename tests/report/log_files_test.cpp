// The log files: every line in order, rotation that keeps the folder bounded, the queue's
// bound with its count of lost lines, and credentials that never reach a file.

#include "report/log_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "report/file_report.h"
#include "report/redact.h"
#include "report/secret_redaction.h"
#include "support/scratch.h"

namespace zefra::report {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The lines of a log file without their time stamps ("2026-01-31T12:34:56.789Z text").
std::vector<std::string> texts_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    EXPECT_GE(line.size(), 25u) << line;
    EXPECT_EQ(line.substr(10, 1), "T") << line;
    EXPECT_EQ(line.substr(23, 2), "Z ") << line;
    out.push_back(line.size() >= 25 ? line.substr(25) : line);
  }
  return out;
}

// Every line of `stream`, oldest file first.
std::vector<std::string> all_texts(const fs::path& folder, LogStream stream, int kept) {
  std::vector<std::string> out;
  const fs::path current = log_file_path(folder, stream);
  for (int n = kept; n >= 1; --n) {
    const auto part = texts_of(current.string() + "." + std::to_string(n));
    out.insert(out.end(), part.begin(), part.end());
  }
  const auto last = texts_of(current);
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

// A page that, like the real one under a flood, shows only every other backend line.
class HalfPage final : public Reporter {
 public:
  void step(Step) const override {}
  void log(std::string_view line) const override {
    std::lock_guard lock(mutex_);
    logs_.emplace_back(line);
  }
  void log_droppable(std::string_view) const override {
    if (++seen_ % 2 == 0) ++shown_;
  }
  void download(std::optional<std::uint8_t>, const DownloadProgress&) const override {}
  void error(const Failure& failure) const override { log("error " + failure.text); }
  void ready(std::string_view) const override {}
  std::size_t shown() const { return shown_; }
  std::vector<std::string> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }

 private:
  mutable std::atomic<std::size_t> seen_{0}, shown_{0};
  mutable std::mutex mutex_;
  mutable std::vector<std::string> logs_;
};

TEST(LogFiles, TheDefaultsKeepThreeFilesOfFiveMebibytes) {
  const LogLimits limits;
  EXPECT_EQ(limits.max_file_bytes, 5u << 20);
  EXPECT_EQ(limits.kept_files, 3);
}

TEST(LogFiles, TheFileGetsEveryBackendLineInOrderWhileThePageDropsHalf) {
  TempDir dir;
  constexpr std::size_t kCap = 64 * 1024;
  auto files = std::make_shared<LogFiles>(LogLimits{.max_line_bytes = kCap});
  ASSERT_TRUE(files->open(dir / "logs"));
  auto page = std::make_shared<HalfPage>();
  const FileReport tee(files, page, dir.path());
  constexpr int kLines = 100000;
  for (int i = 0; i < kLines; ++i) tee.log_droppable("flood " + std::to_string(i));
  // A line longer than the cap reaches the file cut at it, as on the page.
  tee.log_droppable(std::string(kCap + 500, 'x'));
  tee.log_droppable("flood end");
  files->flush();

  EXPECT_EQ(page->shown(), (kLines + 2) / 2);
  const auto lines = texts_of(dir / "logs" / "backend.log");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines) + 2);
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(lines[static_cast<std::size_t>(i)], "flood " + std::to_string(i));
  }
  EXPECT_EQ(lines[kLines], std::string(kCap, 'x'));
  EXPECT_EQ(lines[kLines + 1], "flood end");
  // The backend's lines stay out of the shell's log.
  EXPECT_TRUE(texts_of(dir / "logs" / "shell.log").empty());
}

TEST(LogFiles, RotationKeepsTheFolderBoundedAndTheNewestLinesInOrder) {
  TempDir dir;
  const LogLimits limits;  // the shipped sizes
  auto files = std::make_shared<LogFiles>(limits);
  ASSERT_TRUE(files->open(dir / "logs"));
  const std::string filler(4000, 'f');
  // Each kept file and the current one stay under the size; one line may go over.
  const std::uint64_t bound = 4 * limits.max_file_bytes + filler.size() + 32;
  // Over six times what the folder may hold, from two threads at once; the size is looked at
  // while it grows.
  constexpr int kLines = 8000;
  std::thread other([&] {
    for (int i = 0; i < kLines; ++i) files->write(LogStream::Shell, "shell " + std::to_string(i));
  });
  for (int i = 0; i < kLines; ++i) {
    files->write(LogStream::Backend, std::to_string(i) + " " + filler);
    if (i % 1000 == 999) {
      files->flush();
      std::uint64_t backend_bytes = 0;
      for (const auto& e : fs::directory_iterator(dir / "logs")) {
        if (e.path().filename().string().starts_with("backend.log")) backend_bytes += e.file_size();
      }
      EXPECT_LE(backend_bytes, bound) << "after line " << i;
    }
  }
  other.join();
  files->flush();

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "logs")) {
    names.insert(e.path().filename().string());
    EXPECT_LE(e.file_size(), limits.max_file_bytes) << e.path();
  }
  EXPECT_EQ(names, (std::set<std::string>{"backend.log", "backend.log.1", "backend.log.2",
                                          "backend.log.3", "shell.log"}));
  const auto kept = all_texts(dir / "logs", LogStream::Backend, limits.kept_files);
  ASSERT_GT(kept.size(), 3u * 1000);
  ASSERT_LT(kept.size(), static_cast<std::size_t>(kLines));
  // The newest lines, without a gap, ending with the last one written.
  const int first = kLines - static_cast<int>(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    ASSERT_EQ(kept[i], std::to_string(first + static_cast<int>(i)) + " " + filler) << i;
  }
  const auto shell = texts_of(dir / "logs" / "shell.log");
  ASSERT_EQ(shell.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(shell[static_cast<std::size_t>(i)], "shell " + std::to_string(i));
  }
}

TEST(LogFiles, AFullQueueCountsTheLinesItLosesAndSaysSoInTheFile) {
  TempDir dir;
  // Not open yet: nothing drains the queue, which has room for a few lines only.
  auto files = std::make_shared<LogFiles>(LogLimits{.max_queued_bytes = 1000});
  for (int i = 0; i < 50; ++i) files->write(LogStream::Backend, "line " + std::to_string(i));
  ASSERT_TRUE(files->open(dir / "logs"));
  files->flush();
  const auto lines = texts_of(dir / "logs" / "backend.log");
  ASSERT_GE(lines.size(), 2u);
  const std::size_t queued = lines.size() - 1;
  ASSERT_LT(queued, 50u);
  for (std::size_t i = 0; i < queued; ++i) EXPECT_EQ(lines[i], "line " + std::to_string(i));
  EXPECT_EQ(lines.back(), std::to_string(50 - queued) +
                              " lines lost: they came faster than the log file could take them.");
}

TEST(LogFiles, ASecondOpenIsRefused) {
  TempDir dir;
  LogFiles files;
  ASSERT_TRUE(files.open(dir / "logs"));
  EXPECT_FALSE(files.open(dir / "other"));
}

TEST(LogFiles, TheLastLinesAreReadAcrossTheMovedFiles) {
  TempDir dir;
  {
    LogFiles files(LogLimits{.max_file_bytes = 2000, .kept_files = 3});
    ASSERT_TRUE(files.open(dir / "logs"));
    for (int i = 0; i < 200; ++i) files.write(LogStream::Shell, "n" + std::to_string(i));
  }
  ASSERT_TRUE(fs::exists(dir / "logs" / "shell.log.2"));
  auto last = last_log_lines(dir / "logs", LogStream::Shell, 120);
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 120u);
  for (std::size_t i = 0; i < 120; ++i) {
    EXPECT_TRUE(last->at(i).ends_with(" n" + std::to_string(80 + i))) << last->at(i);
  }
  EXPECT_FALSE(last_log_lines(dir / "nothing", LogStream::Backend, 10));
}

struct RedactCase {
  std::string in, out;
};

TEST(Redact, CredentialsInAddressesAreMasked) {
  const std::vector<RedactCase> cases{
      {"http://bob:s3cret@proxy.lan:3128", "http://***@proxy.lan:3128"},
      {"using https_proxy=https://u:p@h:1/ and ALL_PROXY=socks5h://a:b@c:9 now",
       "using https_proxy=https://***@h:1/ and ALL_PROXY=socks5h://***@c:9 now"},
      {"pass with at: http://me:p@ss@host/x", "pass with at: http://***@host/x"},
      {"token only http://tok@host", "token only http://***@host"},
      {"mail bob@example.com, http://host/a@b", "mail bob@example.com, http://host/a@b"},
      {"no address here", "no address here"},
      // An authority is one whether or not a scheme stands before its "://".
      {"://x:y@z", "://***@z"},
      {"https_proxy='://user:secret@proxy:3128'", "https_proxy='://***@proxy:3128'"},
      {"proxy ://tok@h/p", "proxy ://***@h/p"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_credentials(c.in), c.out) << c.in;
}

// Whatever a password holds, and whether or not the address has a scheme, it is masked; a
// word without a password is left alone.
TEST(Redact, PasswordsOfAnyCharacterAndAddressesWithoutSchemeAreMasked) {
  const std::vector<RedactCase> cases{
      {"http://user:it's@proxy:3128/", "http://***@proxy:3128/"},
      {"proxy 'http://user:it's@proxy:3128/' refused", "proxy 'http://***@proxy:3128/' refused"},
      {"http://u:a\"b<c>d@h/", "http://***@h/"},
      {"http://u:pa/ss?#x@h:1/p", "http://***@h:1/p"},
      {"user:secret@proxy:3128", "***@proxy:3128"},
      {"set https_proxy=user:s@cret@proxy:3128 now", "set https_proxy=***@proxy:3128 now"},
      {"(user:pw@h)", "(***@h)"},
      {"{\"a\":\"http://u:p@h\",\"b\":\"c@d\"}", "{\"a\":\"http://***@d\"}"},
      {"bob@example.com:8080", "bob@example.com:8080"},
      {"pkg@https://host/x.whl", "pkg@https://host/x.whl"},
      {"http://tok@h/p@x", "http://***@h/p@x"},
      {"at 12:30 done", "at 12:30 done"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_credentials(c.in), c.out) << c.in;
  // A variable's value is one address, so there a password may hold a blank too.
  EXPECT_EQ(redact_variable_value("http://u:two words@h:1"), "http://***@h:1");
  EXPECT_EQ(redact_variable_value("u:two words@h:1"), "***@h:1");
  EXPECT_EQ(redact_variable_value("http://user:pa ss@proxy:3128"), "http://***@proxy:3128");
  EXPECT_EQ(redact_variable_value("://user:pa ss@proxy:3128"), "://***@proxy:3128");
  EXPECT_EQ(redact_variable_value("://user:secret@proxy:3128"), "://***@proxy:3128");
  EXPECT_EQ(redact_variable_value("localhost,127.0.0.1"), "localhost,127.0.0.1");
  EXPECT_TRUE(is_network_variable("PIP_PROXY"));
}

TEST(Redact, TheProxyAndMirrorVariablesAreKnown) {
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "no_proxy", "UV_INDEX_URL",
                           "PIP_INDEX_URL"}) {
    EXPECT_TRUE(is_network_variable(name)) << name;
  }
  for (const char* name : {"HOME", "PATH", "DISPLAY", "proxy"}) {
    EXPECT_FALSE(is_network_variable(name)) << name;
  }
}

// A page that records which of its calls it got.
class CallsPage final : public Reporter {
 public:
  void step(Step) const override { add("step"); }
  void log(std::string_view line) const override { add("log " + std::string(line)); }
  void log_droppable(std::string_view line) const override {
    add("droppable " + std::string(line));
  }
  void log_redrawn(std::string_view line, bool droppable) const override {
    add(std::string(droppable ? "redrawn droppable " : "redrawn ") + std::string(line));
  }
  void download(std::optional<std::uint8_t>, const DownloadProgress&) const override {}
  void error(const Failure&) const override { add("error"); }
  void ready(std::string_view) const override { add("ready"); }
  void stopped(std::string_view reason) const override { add("stopped " + std::string(reason)); }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void add(std::string call) const {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  mutable std::mutex mutex_;
  mutable std::vector<std::string> calls_;
};

// The page behind the files still gets the stopped screen and redrawn lines as such (not as
// plain log lines), and the files get them as lines.
TEST(FileReport, TheStoppedScreenAndRedrawnLinesReachThePageAsThemselves) {
  TempDir dir;
  auto files = std::make_shared<LogFiles>();
  ASSERT_TRUE(files->open(dir / "logs"));
  auto page = std::make_shared<CallsPage>();
  const FileReport tee(files, page, dir.path());
  tee.log_redrawn("uv 40%", false);
  tee.log_redrawn("tqdm 7/9", true);
  tee.stopped("SIGKILL");
  files->flush();

  EXPECT_EQ(page->calls(), (std::vector<std::string>{"redrawn uv 40%",
                                                     "redrawn droppable tqdm 7/9",
                                                     "stopped SIGKILL"}));
  EXPECT_EQ(texts_of(dir / "logs" / "shell.log"),
            (std::vector<std::string>{"uv 40%",
                                      "The studio stopped unexpectedly (SIGKILL)."}));
  EXPECT_EQ(texts_of(dir / "logs" / "backend.log"), std::vector<std::string>{"tqdm 7/9"});
}

TEST(FileReport, ProxyPasswordsNeverReachTheLogs) {
  TempDir dir;
  auto files = std::make_shared<LogFiles>();
  ASSERT_TRUE(files->open(dir / "logs"));
  auto page = std::make_shared<HalfPage>();
  const FileReport tee(files, page, dir.path());
  tee.log("curl: using proxy http://bob:s3cret@proxy.lan:3128");
  tee.error(fail("Could not reach https://alice:hunter2@mirror.lan/simple"));
  tee.log_droppable("backend sees HTTPS_PROXY=http://bob:s3cret@proxy.lan:3128");
  tee.log_droppable("backend sees HTTPS_PROXY=http://bob:s3cret@proxy.lan:3128");
  tee.note("Backend exited: pid 7, exit status: 42");
  tee.step(Step::Ready);
  tee.ready("http://127.0.0.1:5000/");
  files->flush();

  std::string all;
  for (const auto& e : fs::directory_iterator(dir / "logs")) {
    std::ifstream in(e.path());
    all.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << all;
  const auto shell = texts_of(dir / "logs" / "shell.log");
  ASSERT_GE(shell.size(), 5u);
  EXPECT_EQ(shell[0], "curl: using proxy http://***@proxy.lan:3128");
  EXPECT_EQ(shell[1], "ERROR: Could not reach https://***@mirror.lan/simple");
  // A note is for the file alone.
  EXPECT_EQ(shell[shell.size() - 3], "Backend exited: pid 7, exit status: 42");
  EXPECT_EQ(shell[shell.size() - 2], "step 100%: " + std::string(step_message(Step::Ready)));
  EXPECT_EQ(shell.back(), "Studio ready at http://127.0.0.1:5000/");
  EXPECT_EQ(texts_of(dir / "logs" / "backend.log"),
            std::vector<std::string>(2, "backend sees HTTPS_PROXY=http://***@proxy.lan:3128"));
  // The page still gets everything the tee was given.
  ASSERT_EQ(page->logs().size(), 2u);
  EXPECT_EQ(page->logs()[0], "curl: using proxy http://bob:s3cret@proxy.lan:3128");
}

}  // namespace
}  // namespace zefra::report

namespace zefra::report {
namespace {

TEST(SecretRedaction, ASecretRememberedNeverReachesTheFiles) {
  TempDir dir;
  auto files = std::make_shared<LogFiles>();
  ASSERT_TRUE(files->open(dir / "logs"));
  const std::string secret = "5ec2e75ec2e75ec2e75ec2e75ec2e75e";
  EXPECT_EQ(redact_secrets("ZEFRA_SESSION_SECRET=" + secret), "ZEFRA_SESSION_SECRET=" + secret);
  remember_secret(secret);
  remember_secret("short");  // too short to be one of ours: never masked
  EXPECT_TRUE(holds_secret("x" + secret));
  EXPECT_EQ(redact_secrets(secret + " and " + secret + " at user@host"), "*** and *** at user@host");
  EXPECT_EQ(redact_secrets("a short word"), "a short word");
  files->write(LogStream::Backend, "env ZEFRA_SESSION_SECRET=" + secret);
  files->write(LogStream::Shell, "proxy http://u:pw@proxy:3128 then " + secret);
  files->flush();
  EXPECT_EQ(texts_of(dir / "logs" / "backend.log"),
            std::vector<std::string>{"env ZEFRA_SESSION_SECRET=***"});
  EXPECT_EQ(texts_of(dir / "logs" / "shell.log"),
            std::vector<std::string>{"proxy http://***@proxy:3128 then ***"});
}

}  // namespace
}  // namespace zefra::report
