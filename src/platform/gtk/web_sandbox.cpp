/*
 * Decides at run time whether WebKit's sandbox can be turned on, by running a trivial program
 * under bubblewrap and watching how it ends. sandbox_usable reports the first obstacle as text;
 * enable_web_sandbox adds a check of the runtime folder, then either switches the sandbox on or
 * prints that text. The trial blocks the calling thread until the child ends or the deadline
 * passes.
 */
#include "platform/gtk/web_sandbox.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "platform/process.h"

namespace zefra::platform::gtk {

std::expected<void, std::string> sandbox_usable(const std::filesystem::path& bwrap,
                                                const std::filesystem::path& dbus_proxy,
                                                std::chrono::milliseconds deadline) {
  // Checked before spawning so that a missing tool gives an installation hint instead of a failed
  // start.
  if (::access(bwrap.c_str(), X_OK) != 0) {
    return std::unexpected(bwrap.string() + " is missing (install bubblewrap)");
  }
  if (::access(dbus_proxy.c_str(), X_OK) != 0) {
    return std::unexpected(dbus_proxy.string() + " is missing (install xdg-dbus-proxy)");
  }
  Command trial;
  trial.program = bwrap.string();
  // The root is mounted read-only with a new /dev and /proc, and /bin/true does nothing but
  // succeed, so a failing status points to the sandbox setup.
  trial.args = {"--die-with-parent",
                "--unshare-pid",
                "--unshare-uts",
                "--unshare-ipc",
                "--unshare-net",
                "--ro-bind",
                "/",
                "/",
                "--dev",
                "/dev",
                "--proc",
                "/proc",
                "--",
                "/bin/true"};
  trial.stdin_mode = Stdio::Null;
  trial.stdout_mode = Stdio::Null;
  // Piped because bubblewrap's own message becomes part of the error returned below.
  trial.stderr_mode = Stdio::Piped;
  auto child = spawn(trial);
  if (!child) return std::unexpected(bwrap.string() + " cannot be started: " + child.error());
  auto err = child->take_stderr();
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // An error means the wait itself failed; an empty value means the child is still running.
    auto done = child->try_wait();
    if (!done) return std::unexpected(bwrap.string() + ": " + done.error());
    if (*done) {
      if ((*done)->success()) return {};
      // Trailing line ends are cut so that the closing bracket follows the text directly.
      std::string text = read_to_end(err, 512);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return std::unexpected(bwrap.string() + " cannot create the sandbox (" +
                             (*done)->to_string() + (text.empty() ? "" : ": " + text) + ")");
    }
    // Tested after the poll, so a child that has just finished still counts even when the deadline
    // has passed.
    if (std::chrono::steady_clock::now() >= until) {
      (void)child->kill();
      (void)child->wait();
      return std::unexpected(bwrap.string() + " did not finish a trial run in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void enable_web_sandbox() {
  WebKitWebContext* context = webkit_web_context_get_default();
  auto usable = sandbox_usable(kBwrapPath, kDbusProxyPath);
  // WebKit puts the sockets of its bus proxies in the user's runtime folder (the cache folder
  // when XDG_RUNTIME_DIR is unset) and stops the whole program when that folder is missing.
  const char* runtime = g_get_user_runtime_dir();
  // An existing folder also returns 0. The step is skipped after a failed trial, which keeps the
  // earlier error.
  if (usable && g_mkdir_with_parents(runtime, 0700) != 0) {
    usable = std::unexpected(std::string("the runtime folder ") + runtime +
                             " cannot be created: " + g_strerror(errno));
  }
  // Not fatal: the program carries on and the context's sandbox setting is left untouched.
  if (!usable) {
    std::fprintf(stderr, "the web page sandbox is off: %s\n", usable.error().c_str());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace zefra::platform::gtk
