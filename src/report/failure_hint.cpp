#include "report/failure_hint.h"

#include <cstdio>
#include <iterator>

namespace zefra::report {

std::string format_bytes(std::uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double v = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (v >= 1024 && unit + 1 < std::size(kUnits)) {
    v /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, v < 100 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
  return text;
}

std::optional<std::string> failure_hint_text(const Failure& failure,
                                             const std::optional<std::filesystem::path>& data_dir,
                                             HostOs host) {
  switch (failure.kind) {
    case FailureKind::Other:
      return std::nullopt;
    case FailureKind::Network:
      return "The download server could not be reached. Check the internet connection; behind "
             "a proxy, set it in Network settings or start the app with HTTPS_PROXY, HTTP_PROXY, "
             "ALL_PROXY or NO_PROXY set (see the README), then retry.";
    case FailureKind::Checksum:
      return "The download was altered or cut short on the way (a proxy or a broken "
             "connection). Retry; if it keeps failing, check the proxy.";
    case FailureKind::Stalled:
      return "The download stalled: check the connection or the proxy (Network settings), then "
             "retry";
    case FailureKind::Certificate:
      return "The server's certificate is not trusted. On a network whose proxy inspects "
             "encrypted connections (common at companies and schools), choose the proxy's "
             "certificate as the extra certificate file in Network settings, then retry.";
    case FailureKind::Proxy:
      return "The proxy refused the download or asked for a user name and password. Check the "
             "proxy's address, user and password in Network settings, then retry.";
    case FailureKind::DiskFull: {
      std::string text = "The disk is full. Free space on the drive that holds the data folder";
      if (data_dir) text += " (" + data_dir->string() + ")";
      if (failure.bytes_needed) {
        text += "; about " + format_bytes(*failure.bytes_needed) + " is needed";
      }
      return text + ", then retry.";
    }
    case FailureKind::ToolStopped: {
      std::string text =
          "macOS stopped a program the app downloaded, even after its download marks were "
          "cleared and it was signed for this Mac. Open System Settings > Privacy & Security: "
          "if it lists the program as blocked, choose Open Anyway, then retry. Otherwise quit "
          "the app, delete the runtime folder";
      if (data_dir) text += " (" + (*data_dir / "runtime").string() + ")";
      return text + " so it is downloaded again, and start the app again.";
    }
    case FailureKind::WrongHost:
      // The failure's own text says what the user does.
      return std::nullopt;
    case FailureKind::FfmpegDownload: {
      const char* install = host == HostOs::MacOS
                                ? "with Homebrew: brew install ffmpeg"
                                : "with the package manager: sudo apt install ffmpeg";
      return std::string("FFmpeg could not be downloaded. The app uses this machine's own "
                         "FFmpeg when it is installed: install it ") +
             install +
             ", then retry. Otherwise check the internet connection and the proxy (Network "
             "settings), then retry.";
    }
  }
  return std::nullopt;
}

}  // namespace zefra::report
