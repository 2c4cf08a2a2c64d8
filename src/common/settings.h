#pragma once
// Every fixed name, timing and download address of the shell, in one place.
// Operations take what tests vary (time-outs, addresses) as arguments; the shipped
// binary always passes `default_boot_settings()`.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/host.h"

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
/// The oldest macOS the app runs on: the oldest one current PyTorch wheels for Apple silicon
/// support with the GPU (MPS) backend. The one definition: the macOS link target
/// (cmake/zig-aarch64-macos.cmake), the bundle's LSMinimumSystemVersion
/// (packaging/macos/bundle.cmake) and the shell's own check at start read it from here.
inline constexpr std::string_view kMacosMinimum = "14.0";

// Data folder layout.
inline constexpr std::string_view kRuntimeDir = "runtime";
inline constexpr std::string_view kVenvDir = ".venv";
inline constexpr std::string_view kReadyMarker = ".runtime_ready_v1";
inline constexpr std::string_view kInstalledReqs = ".installed_reqs.txt";
inline constexpr std::string_view kOverridePending = "studio_override_pending";
inline constexpr std::string_view kOverrideActive = "studio_override";
inline constexpr std::string_view kOverridePrevious = "studio_override_prev";
inline constexpr std::string_view kRequirementsFile = "requirements.txt";
// The shell's and the backend's logs, and where the windows were at the last exit.
inline constexpr std::string_view kLogsDir = "logs";
inline constexpr std::string_view kWindowPlacesFile = "window.json";
/// The answers the user gave to the studio's permission requests (microphone, camera...).
inline constexpr std::string_view kPermissionsFile = "permissions.json";
/// The web views' storage, IndexedDB, caches and cookies (the studio's, under its one origin).
inline constexpr std::string_view kWebsiteDataDir = "website-data";
/// Where the private Python keeps its compiled bytecode on macOS, so it never writes into
/// the signed application bundle (common/pycache_prefix.h).
inline constexpr std::string_view kPycacheDir = "pycache";

// Backend contract.
inline constexpr int kRestartExitCode = 42;
inline constexpr std::string_view kLoopbackHost = "127.0.0.1";
/// A new secret for every backend start, so the backend can tell its window from anybody else
/// on this machine or in the user's browser: in the backend's environment under this name,
/// and in the window as an HttpOnly cookie of this name on the studio's origin.
inline constexpr std::string_view kSessionSecretVariable = "ZEFRA_SESSION_SECRET";
inline constexpr std::string_view kSessionCookieName = "zefra_session";
/// The studio keeps one port from launch to launch (its pages' storage and cookies live under
/// that origin), remembered in this file of the data folder.
inline constexpr std::string_view kStudioPortFile = "studio-port.json";
/// Where the search for a new studio port begins: the first free port from here on (ports of
/// the system's ephemeral range left out) becomes the studio's.
inline constexpr std::uint16_t kFirstStudioPort = 27182;
/// Launches in a row the remembered port may be taken by another program before the port the
/// studio ran on instead becomes its own.
inline constexpr int kPortTakenLaunchesBeforeMove = 3;

// Download addresses; what differs per host is chosen by the functions below.
inline constexpr std::string_view kUvReleasePath = "https://github.com/astral-sh/uv/releases/latest/download/";
inline constexpr std::string_view kFfmpegHost = "https://ffmpeg.martin-riedl.de";

/// The name of uv's release archive built for `host`.
std::string_view uv_archive_name(Host host);
/// The folder of `host`'s FFmpeg builds on kFfmpegHost.
std::string_view ffmpeg_platform_path(Host host);

/// How long `uv --version` and the question which PyTorch build got installed may take; past
/// that they are given up (the install goes on as for an old uv, resp. the log says so).
inline constexpr std::chrono::seconds kUvVersionTimeout{10};
inline constexpr std::chrono::seconds kTorchReportTimeout{30};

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

// ---- Disk space the first-launch steps need ----------------------------------------------
// Checked before a run's first download. Each step is estimated twice: what it leaves in the
// data folder (the environment, uv, FFmpeg) and what it leaves in uv's own folders (the
// package cache and uv's managed Pythons). Below the lower estimate the run stops; between
// the estimates it only warns. Lower estimates are what the step cannot do without, so that
// the check never blocks a machine that has the room.

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

struct SpaceRange {
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
};

struct StepSpace {
  SpaceRange data;   // under the data folder
  SpaceRange cache;  // in uv's cache
};

struct SpaceEstimates {
  /// The uv release archive and the unpacked uv.
  StepSpace uv{{32 * kMiB, 128 * kMiB}, {0, 0}};
  /// The Python 3.12 uv fetches and the environment made from it.
  StepSpace python{{8 * kMiB, 64 * kMiB}, {48 * kMiB, 256 * kMiB}};
  /// torch + torchvision, per build. CUDA builds pull the NVIDIA libraries (about 3 GB of
  /// wheels, 6-7 GB unpacked); ROCm builds carry the ROCm libraries inside torch.
  StepSpace torch_cuda{{4 * kGiB, 8 * kGiB}, {3 * kGiB, 8 * kGiB}};
  StepSpace torch_rocm{{8 * kGiB, 18 * kGiB}, {4 * kGiB, 18 * kGiB}};
  StepSpace torch_cpu{{512 * kMiB, 2 * kGiB}, {192 * kMiB, 2 * kGiB}};
  StepSpace torch_macos{{256 * kMiB, 1 * kGiB}, {96 * kMiB, 1 * kGiB}};
  /// The studio server's own requirements.
  StepSpace requirements{{64 * kMiB, 1 * kGiB}, {32 * kMiB, 1 * kGiB}};
  /// ffmpeg and ffprobe: the two archives and the unpacked tools.
  StepSpace ffmpeg{{128 * kMiB, 384 * kMiB}, {0, 0}};
};

// ---- Limits on the shell's own downloads -------------------------------------------------
// Every curl request gets them, so that a server or proxy that stops sending ends the request
// with an error (and the page's Retry) instead of hanging the run with a frozen bar.

struct DownloadLimits {
  /// Longest wait for the connection (TCP and TLS) to a server.
  std::chrono::milliseconds connect_timeout{30'000};
  /// A transfer slower than `low_speed_bytes` a second for `low_speed_time` is given up
  /// (curl counts whole seconds).
  std::uint32_t low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  /// The whole of a small request (a checksum file, the question where a redirect lands).
  std::chrono::milliseconds small_request_timeout{60'000};
};

/// One configuration value for everything a boot run and the supervisor time or fetch.
struct BootSettings {
  Timings timings;
  Downloads downloads;
  SpaceEstimates space;
  DownloadLimits download_limits;
  /// Where a new studio port is looked for first (kFirstStudioPort).
  std::uint16_t first_studio_port = kFirstStudioPort;
};

/// Every download address for `host`.
Downloads downloads_for(Host host);
/// downloads_for(current_host()).
Downloads default_downloads();
BootSettings default_boot_settings();

}  // namespace zefra::settings
