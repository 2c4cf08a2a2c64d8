#pragma once
// WebKit's web-process sandbox (bubblewrap, with xdg-dbus-proxy filtering the session bus).
// It is turned on only after a trial run of bubblewrap with the namespaces WebKit asks for
// succeeded: where it cannot start (the tools missing, user namespaces refused inside a
// container) WebKit would fail to start any web process and the window would stay empty, so
// the shell says why on standard error and runs without it.
// macOS needs none of this: WKWebView's content processes always run in the system sandbox.

#include <webkit2/webkit2.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "os/process/process.h"

namespace zefra::window::gtk {

/// Where this WebKit build runs the two helpers from (fixed when WebKit was built).
inline constexpr const char* kBwrapPath = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxyPath = "/usr/bin/xdg-dbus-proxy";

/// The trial run, started as early as possible so that it runs while GTK starts up instead of
/// on the way to the first window. Owns the trial process (killed if it is still running when
/// the verdict is no longer wanted).
class SandboxTrial {
 public:
  /// Starts `bwrap` in new PID, UTS, IPC and network namespaces, if it and `dbus_proxy` are
  /// executable files.
  static SandboxTrial start(const std::filesystem::path& bwrap,
                            const std::filesystem::path& dbus_proxy);
  SandboxTrial(SandboxTrial&&) = default;
  SandboxTrial& operator=(SandboxTrial&&) = default;
  ~SandboxTrial();

  /// Succeeds when the trial ended well within `deadline` of its start; otherwise says what
  /// is wrong. The first call decides; later calls repeat its answer.
  std::expected<void, std::string> verdict(
      std::chrono::milliseconds deadline = std::chrono::seconds(5));

 private:
  SandboxTrial() = default;
  std::string bwrap_;
  std::optional<os::Process> child_;
  os::UniqueFd stderr_;
  std::chrono::steady_clock::time_point started_;
  std::optional<std::expected<void, std::string>> verdict_;
};

/// A trial started and judged at once.
std::expected<void, std::string> sandbox_usable(
    const std::filesystem::path& bwrap, const std::filesystem::path& dbus_proxy,
    std::chrono::milliseconds deadline = std::chrono::seconds(5));

/// UI thread, before the first web process starts: turns the sandbox of `context` on when `trial` says it is usable, else writes one line on standard error.
void enable_web_sandbox(SandboxTrial& trial, WebKitWebContext* context);

}  // namespace zefra::window::gtk
