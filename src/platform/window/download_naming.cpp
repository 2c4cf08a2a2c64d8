#include "platform/window/download_naming.h"

namespace zefra::platform::web {

std::string offered_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  while (!suggested.empty() && (suggested.front() == ' ' || suggested.front() == '.')) {
    suggested.remove_prefix(1);
  }
  if (suggested.empty()) return "download";
  return std::string(suggested);
}

std::filesystem::path save_dialog_folder(const char* downloads, const char* home) {
  if (downloads && *downloads) return downloads;
  return home ? home : "/";
}

std::string download_failed_text(std::string_view failure) {
  return "The download failed: " + std::string(failure);
}

std::string download_saved_text(std::string_view where) {
  return "Saved to " + std::string(where);
}

}  // namespace zefra::platform::web
