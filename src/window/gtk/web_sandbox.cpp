#include "window/gtk/web_sandbox.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "os/process/process.h"
#include "report/shell_messages.h"

namespace zefra::window::gtk {

SandboxTrial SandboxTrial::start(const std::filesystem::path& bwrap,
                                 const std::filesystem::path& dbus_proxy) {
  SandboxTrial t;
  t.bwrap_ = bwrap.string();
  t.started_ = std::chrono::steady_clock::now();
  if (::access(bwrap.c_str(), X_OK) != 0) {
    t.verdict_ = std::unexpected(bwrap.string() + " is missing (install bubblewrap)");
    return t;
  }
  if (::access(dbus_proxy.c_str(), X_OK) != 0) {
    t.verdict_ = std::unexpected(dbus_proxy.string() + " is missing (install xdg-dbus-proxy)");
    return t;
  }
  os::Command trial;
  trial.program = bwrap.string();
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
  trial.stdin_mode = os::Stdio::Null;
  trial.stdout_mode = os::Stdio::Null;
  trial.stderr_mode = os::Stdio::Piped;
  auto child = os::spawn(trial);
  if (!child) {
    t.verdict_ = std::unexpected(bwrap.string() + " cannot be started: " + child.error());
    return t;
  }
  t.stderr_ = child->take_stderr();
  t.child_.emplace(std::move(*child));
  return t;
}

SandboxTrial::~SandboxTrial() {
  if (child_ && !child_->observed_status()) {
    (void)child_->kill();
    (void)child_->wait();
  }
}

std::expected<void, std::string> SandboxTrial::verdict(std::chrono::milliseconds deadline) {
  if (verdict_) return *verdict_;
  const auto until = started_ + deadline;
  for (;;) {
    auto done = child_->try_wait();
    if (!done) return *(verdict_ = std::unexpected(bwrap_ + ": " + done.error()));
    if (*done) {
      if ((*done)->success()) return *(verdict_ = std::expected<void, std::string>{});
      std::string text = os::read_to_end(stderr_, 512);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      return *(verdict_ =
                   std::unexpected(bwrap_ + " cannot create the sandbox (" + (*done)->to_string() +
                                   (text.empty() ? "" : ": " + text) + ")"));
    }
    if (std::chrono::steady_clock::now() >= until) {
      (void)child_->kill();
      (void)child_->wait();
      return *(verdict_ = std::unexpected(bwrap_ + " did not finish a trial run in time"));
    }
    // Started early, the trial has usually ended by the time anybody asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::expected<void, std::string> sandbox_usable(const std::filesystem::path& bwrap,
                                                const std::filesystem::path& dbus_proxy,
                                                std::chrono::milliseconds deadline) {
  return SandboxTrial::start(bwrap, dbus_proxy).verdict(deadline);
}

void enable_web_sandbox(SandboxTrial& trial, WebKitWebContext* context) {
  auto usable = trial.verdict();
  // WebKit puts the sockets of its bus proxies in the user's runtime folder (the cache folder
  // when XDG_RUNTIME_DIR is unset) and stops the whole program when that folder is missing.
  const char* runtime = g_get_user_runtime_dir();
  if (usable && g_mkdir_with_parents(runtime, 0700) != 0) {
    usable = std::unexpected(std::string("the runtime folder ") + runtime +
                             " cannot be created: " + g_strerror(errno));
  }
  if (!usable) {
    report::shell_message("the web page sandbox is off: " + usable.error());
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

}  // namespace zefra::window::gtk
