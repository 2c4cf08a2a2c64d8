// How a format's playback reads in the diagnostics.

#include "window/media_formats.h"

namespace zefra::window {

std::string media_support_text(const MediaFormatSupport& support) {
  if (!support.plays) return "played by the system's WebKit";
  if (*support.plays) return "plays";
  if (support.packages.empty()) return "cannot play: no decoder for it is installed";
  const bool one = support.packages.find(' ') == std::string::npos;
  return "cannot play: no decoder for it is installed; install the package" +
         std::string(one ? " " : "s ") + support.packages + " (sudo apt install " +
         support.packages + ")";
}

}  // namespace zefra::window
