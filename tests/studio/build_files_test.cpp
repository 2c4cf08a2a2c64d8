// Files of a studio build that are not regular files of sensible size: a FIFO, a device, a
// huge file. Each read runs in a child process under a deadline, so a regression (a read that
// blocks on the FIFO or fills the memory from /dev/zero) fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "common/bounded_read.h"
#include "studio/studio_dirs.h"
#include "temp_tree.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `work` in a forked child and returns what it wrote to the pipe, or nullopt when it did
// not finish within `deadline` (it is killed then) or did not exit normally.
std::optional<std::string> in_child(const std::function<std::string()>& work,
                                    std::chrono::seconds deadline) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string out = work();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  pid_t r = 0;
  while ((r = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  if (r == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  ::close(fds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::string version_text(const fs::path& build) {
  const StudioVersion v = read_studio_version(build);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

TEST(BuildFiles, VersionFileThatIsNoRegularFileCountsAsUnreadable) {
  const std::string valid = "STUDIO_VERSION = \"4.2.0\"\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // lays out backend/version.py
    std::string version;
  } cases[] = {
      {"regular file", [&](const fs::path& p) { testing::put_file(p, valid); }, "4.2.0"},
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "1.0.0"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, "1.0.0"},
      {"link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "1.0.0"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "1.0.0"},
      {"larger than 1 MiB",
       [&](const fs::path& p) {
         testing::put_file(p, valid + std::string(kMaxBuildFileBytes, '#'));
       },
       "1.0.0"},
      {"exactly 1 MiB",
       [&](const fs::path& p) {
         testing::put_file(p, valid + std::string(kMaxBuildFileBytes - valid.size(), '#'));
       },
       "4.2.0"},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    testing::make_build(tmp.path());
    c.make(tmp.path() / "backend" / "version.py");
    const auto got = in_child([&] { return version_text(tmp.path()); }, 10s);
    ASSERT_TRUE(got.has_value()) << c.name << ": the read hung or crashed";
    EXPECT_EQ(*got, c.version) << c.name;
  }
}

TEST(BuildFiles, BoundedReadJudgesTheOpenFile) {
  testing::TempDir tmp;
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto got = in_child(
      [&] {
        auto r = read_regular_file_bounded(fifo, 100);
        return r ? "read " + *r : "error " + r.error();
      },
      10s);
  ASSERT_TRUE(got.has_value()) << "opening a FIFO hung";
  EXPECT_EQ(*got, "error not a regular file");
  testing::put_file(tmp.path() / "small", "abc");
  auto small = read_regular_file_bounded(tmp.path() / "small", 3);
  ASSERT_TRUE(small) << small.error();
  EXPECT_EQ(*small, "abc");
  auto big = read_regular_file_bounded(tmp.path() / "small", 2);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "larger than 2 bytes");
}

}  // namespace
}  // namespace zefra
