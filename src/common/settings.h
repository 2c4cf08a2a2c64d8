#pragma once
// Every fixed name, timing and download address of the shell, in one place.
// Operations take what tests vary (time-outs, addresses) as arguments; the shipped
// binary always passes `default_boot_settings()`.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zefra::settings {

// Identity.
inline constexpr std::string_view kProductName = "Vantle Studio";
inline constexpr std::string_view kInternalName = "ZEFRA Zuvuravuzi Vozezu";
inline constexpr std::string_view kShellVersion = "2.0.0";
inline constexpr std::string_view kAppIdentifier = "studio.vantle.desktop";
inline constexpr std::string_view kPackageName = "zefra-zuvuravuzi-vozezu";
inline constexpr std::string_view kDescription =
    "Vantle Studio \u2014 GPU Scene Dorazareri Detection, RIFE Preview & Frame Triage";
inline constexpr std::string_view kAuthors = "Vantle Studio developers";
inline constexpr std::string_view kMainWindowLabel = "main";

// Data folder layout.
inline constexpr std::string_view kRuntimeDir = "runtime";
inline constexpr std::string_view kVenvDir = ".venv";
inline constexpr std::string_view kReadyMarker = ".runtime_ready_v1";
inline constexpr std::string_view kInstalledReqs = ".installed_reqs.txt";
inline constexpr std::string_view kOverridePending = "studio_override_pending";
inline constexpr std::string_view kOverrideActive = "studio_override";
inline constexpr std::string_view kOverridePrevious = "studio_override_prev";
inline constexpr std::string_view kRequirementsFile = "requirements.txt";

// Backend contract.
inline constexpr int kRestartExitCode = 42;
inline constexpr std::string_view kLoopbackHost = "127.0.0.1";

// Download addresses, chosen per platform at compile time.
inline constexpr std::string_view kUvReleasePath = "https://github.com/astral-sh/uv/releases/latest/download/";
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr std::string_view kUvArchiveName = "uv-aarch64-apple-darwin.tar.gz";
inline constexpr std::string_view kFfmpegPlatformPath = "macos/arm64";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr std::string_view kUvArchiveName = "uv-aarch64-unknown-linux-gnu.tar.gz";
inline constexpr std::string_view kFfmpegPlatformPath = "linux/arm64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view kUvArchiveName = "uv-x86_64-unknown-linux-gnu.tar.gz";
inline constexpr std::string_view kFfmpegPlatformPath = "linux/amd64";
#else
#error "No uv/FFmpeg downloads are known for this platform"
#endif
inline constexpr std::string_view kFfmpegHost = "https://ffmpeg.martin-riedl.de";

struct Timings {
  std::chrono::milliseconds boot_pause{250};
  std::chrono::milliseconds readiness_poll{180};
  std::chrono::seconds boot_ready_timeout{45};
  std::chrono::seconds restart_ready_timeout{25};
  std::chrono::milliseconds supervisor_poll{300};
};

/// The two tools FFmpeg provisioning fetches, each with its addresses in the order tried.
struct FfmpegTool {
  std::string name;
  std::array<std::string, 2> urls;
};

struct Downloads {
  std::string uv_url;
  std::array<FfmpegTool, 2> ffmpeg_tools;
};

/// One configuration value for everything a boot run and the supervisor time or fetch.
struct BootSettings {
  Timings timings;
  Downloads downloads;
};

Downloads default_downloads();
BootSettings default_boot_settings();

}  // namespace zefra::settings
