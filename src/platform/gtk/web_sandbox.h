#pragma once
// WebKit's web-process sandbox (bubblewrap, with xdg-dbus-proxy filtering the session bus).
// It is turned on only after a trial run of bubblewrap with the namespaces WebKit asks for
// succeeded: where it cannot start (the tools missing, user namespaces refused inside a
// container) WebKit would fail to start any web process and the window would stay empty, so
// the shell says why on standard error and runs without it.
// macOS needs none of this: WKWebView's content processes always run in the system sandbox.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace zefra::platform::gtk {

/// Where this WebKit build runs the two helpers from (fixed when WebKit was built).
inline constexpr const char* kBwrapPath = "/usr/bin/bwrap";
inline constexpr const char* kDbusProxyPath = "/usr/bin/xdg-dbus-proxy";

/// Succeeds when `bwrap` can start a process in new PID, UTS, IPC and network namespaces
/// within `deadline` and `dbus_proxy` is an executable file; otherwise says what is wrong.
std::expected<void, std::string> sandbox_usable(
    const std::filesystem::path& bwrap, const std::filesystem::path& dbus_proxy,
    std::chrono::milliseconds deadline = std::chrono::seconds(5));

/// UI thread, before the first web process starts: turns the sandbox of the default web
/// context on when it is usable, else writes one line on standard error.
void enable_web_sandbox();

}  // namespace zefra::platform::gtk
