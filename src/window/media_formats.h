#pragma once
// Which audio and video formats the window's web view can play, as `--diagnostics` and the
// launcher's "Copy diagnostics" list them. The toolkit's glue answers (gtk/media_support.cpp
// asks GStreamer's registry, which is where WebKitGTK's media player finds its decoders;
// cocoa/media_support.cpp has the system's WebKit, which brings its own); this file holds
// what is listed and how it reads.

#include <optional>
#include <string>
#include <vector>

namespace zefra::window {

/// One format the studio may play.
struct MediaFormatSupport {
  std::string format;         ///< "H.264", "HEVC", "VP9", "AV1", "AAC", "MP3", "Opus"
  std::optional<bool> plays;  ///< nullopt: the system's own decoders, not checked here
  /// When it cannot play: the system packages that bring what is missing (space-separated).
  std::string packages;
};

/// The formats of this build's web view, in the order above. Looks into the media
/// framework's plugin registry (which may scan new plugins, in a child process, the first
/// time): not on the UI thread. Any other thread; needs no initialised toolkit.
std::vector<MediaFormatSupport> web_media_support();

/// The diagnostics line for `support`: "plays", "played by the system's WebKit", or why not
/// and the packages to install.
std::string media_support_text(const MediaFormatSupport& support);

}  // namespace zefra::window
