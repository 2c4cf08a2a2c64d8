#pragma once
// The diagnostics report: one text a user attaches to a bug report, with everything we would
// otherwise ask for one message at a time. It never fails as a whole: a part that cannot be
// read says why in one line. Needs no window toolkit: the toolkit's versions come in.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window/media_formats.h"

namespace zefra {

/// The window toolkit's versions, handed in by whoever links it.
struct ToolkitVersions {
  std::string gtk;
  std::string webkit;
  std::string source;  // how they were learnt: "runtime", "compile time"
  /// What the web views use for the network settings' proxy (window::web_view_proxy_use);
  /// empty when not known.
  std::string web_proxy = {};
  /// The formats its web view can play (window::web_media_support); empty: not known.
  std::function<std::vector<window::MediaFormatSupport>()> media = {};
};

struct DiagnosticsInputs {
  std::expected<std::filesystem::path, std::string> data_dir;
  std::optional<std::filesystem::path> resource_dir;  // where the packaged studio build lies
  std::optional<ToolkitVersions> toolkit;             // nullopt: built without a window shell
  std::filesystem::path system_root = "/";            // /etc/os-release and the GPU's files
  std::chrono::milliseconds probe_deadline{std::chrono::seconds(30)};
  std::size_t log_lines = 200;
};

/// Gathers the report. Runs the private environment's Python and the tools for their
/// versions (each within `probe_deadline`) and walks the data folder, so it takes a while:
/// never on the UI thread. Any other thread.
std::string diagnostics_report(const DiagnosticsInputs& in);

}  // namespace zefra
