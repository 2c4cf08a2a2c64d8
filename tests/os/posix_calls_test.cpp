// The Linux-only calls' replacements keep the properties the callers rely on. The debug
// preset runs them against the Linux forms, the tsan preset (ZEFRA_POSIX_FALLBACKS) against
// the portable ones.

#include "os/peer_uid.h"
#include "os/posix_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/fs_util.h"
#include "support/scratch.h"

namespace zefra::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool cloexec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool nonblocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

TEST(PosixCalls, SocketsAreCloseOnExecAndBlockingAsAsked) {
  for (const bool nb : {false, true}) {
    for (const int domain : {AF_UNIX, AF_INET}) {
      UniqueFd fd = cloexec_socket(domain, SOCK_STREAM, nb);
      ASSERT_TRUE(fd) << os_error_text(errno);
      EXPECT_TRUE(cloexec(fd.get())) << domain;
      EXPECT_EQ(nonblocking(fd.get()), nb) << domain;
    }
  }
}

TEST(PosixCalls, SocketFailureKeepsTheError) {
  errno = 0;
  UniqueFd fd = cloexec_socket(-1, SOCK_STREAM);
  EXPECT_FALSE(fd);
  EXPECT_EQ(errno, EAFNOSUPPORT);
}

TEST(PosixCalls, PipeAndPairEndsAreCloseOnExec) {
  int p[2];
  ASSERT_EQ(cloexec_pipe(p), 0) << os_error_text(errno);
  UniqueFd pr(p[0]), pw(p[1]);
  EXPECT_TRUE(cloexec(pr.get()));
  EXPECT_TRUE(cloexec(pw.get()));
  int s[2];
  ASSERT_EQ(cloexec_socketpair(AF_UNIX, SOCK_STREAM, s), 0) << os_error_text(errno);
  UniqueFd sa(s[0]), sb(s[1]);
  EXPECT_TRUE(cloexec(sa.get()));
  EXPECT_TRUE(cloexec(sb.get()));
  // The pair carries bytes both ways, and the peer is this user.
  ASSERT_EQ(send_no_sigpipe(sa.get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(sb.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');
  const auto uid = peer_uid(sb.get());
  ASSERT_TRUE(uid) << os_error_text(uid.error());
  EXPECT_EQ(*uid, ::getuid());
}

TEST(PosixCalls, PeerUidOfNoSocketIsAnError) {
  int p[2];
  ASSERT_EQ(cloexec_pipe(p), 0);
  UniqueFd pr(p[0]), pw(p[1]);
  const auto uid = peer_uid(pr.get());
  ASSERT_FALSE(uid);
  EXPECT_EQ(uid.error(), ENOTSOCK);
}

TEST(PosixCalls, AcceptedConnectionIsCloseOnExec) {
  testing::TempDir tmp;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (tmp / "s").string();
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  UniqueFd listener = cloexec_socket(AF_UNIX, SOCK_STREAM);
  ASSERT_TRUE(listener);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);
  UniqueFd client = cloexec_socket(AF_UNIX, SOCK_STREAM);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  UniqueFd conn = cloexec_accept(listener.get());
  ASSERT_TRUE(conn) << os_error_text(errno);
  EXPECT_TRUE(cloexec(conn.get()));
}

TEST(PosixCalls, SendToAGonePeerFailsWithoutSigpipe) {
  // SIGPIPE at its default action would end this test program.
  struct sigaction dfl {}, old{};
  dfl.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &dfl, &old), 0);
  sigset_t mask_before;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask_before), 0);
  int s[2];
  ASSERT_EQ(cloexec_socketpair(AF_UNIX, SOCK_STREAM, s), 0);
  UniqueFd mine(s[0]);
  ::close(s[1]);
  errno = 0;
  EXPECT_EQ(send_no_sigpipe(mine.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  // Nothing is left pending, and the thread's mask is as it was.
  sigset_t pending, mask_after;
  sigemptyset(&pending);
  ASSERT_EQ(::sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &mask_after), 0);
  EXPECT_EQ(sigismember(&mask_after, SIGPIPE), sigismember(&mask_before, SIGPIPE));
  ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(PosixCalls, FolderHandleServesTheAtCalls) {
  testing::TempDir tmp;
  ASSERT_TRUE(write_file(tmp / "f", "x"));
  UniqueFd dir = open_folder_handle(tmp.path());
  ASSERT_TRUE(dir) << os_error_text(errno);
  EXPECT_TRUE(cloexec(dir.get()));
  struct stat st {};
  EXPECT_EQ(::fstatat(dir.get(), "f", &st, 0), 0);
  UniqueFd made(::openat(dir.get(), "g", O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::exists(tmp / "g"));
  errno = 0;
  EXPECT_FALSE(open_folder_handle(tmp / "f"));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(PosixCalls, ShortPathReachesTheFileInALongFolder) {
  testing::TempDir tmp;
  // Longer than any Unix socket address (108 bytes on Linux, 104 on macOS).
  const fs::path deep = tmp / std::string(60, 'a') / std::string(60, 'b');
  fs::create_directories(deep);
  ASSERT_TRUE(write_file(deep / "name", "here"));
  UniqueFd dir = open_folder_handle(deep);
  ASSERT_TRUE(dir);
  const std::string path = short_path_in(deep, dir.get(), "name");
  EXPECT_LT(path.size(), 104u) << path;
  struct stat through {}, direct{};
  ASSERT_EQ(::stat(path.c_str(), &through), 0) << path;
  ASSERT_EQ(::stat((deep / "name").c_str(), &direct), 0);
  EXPECT_EQ(through.st_ino, direct.st_ino);
  EXPECT_EQ(through.st_dev, direct.st_dev);
}

TEST(PosixCalls, CloseFromClosesEveryHigherDescriptor) {
  int p[2];
  ASSERT_EQ(cloexec_pipe(p), 0);
  UniqueFd pr(p[0]), pw(p[1]);
  const int low = std::min(p[0], p[1]);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit status: 0 when both ends are closed and the descriptors below are not.
    close_descriptors_from(low);
    const bool closed = ::fcntl(p[0], F_GETFD) < 0 && ::fcntl(p[1], F_GETFD) < 0;
    const bool kept = ::fcntl(2, F_GETFD) >= 0;
    ::_exit(closed && kept ? 0 : 1);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  pid_t r = 0;
  while ((r = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  if (r == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child did not end";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zefra::os
