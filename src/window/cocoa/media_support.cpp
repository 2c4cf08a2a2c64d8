// The formats WKWebView plays come with the system's WebKit and its media frameworks; the
// shell does not probe them.

#include "window/media_formats.h"

namespace zefra::window {

std::vector<MediaFormatSupport> web_media_support() {
  std::vector<MediaFormatSupport> out;
  for (const char* format : {"H.264", "HEVC", "VP9", "AV1", "AAC", "MP3", "Opus"}) {
    out.push_back(MediaFormatSupport{format, std::nullopt, {}});
  }
  return out;
}

}  // namespace zefra::window
