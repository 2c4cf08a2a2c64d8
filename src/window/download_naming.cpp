#include "window/download_naming.h"

#include <utility>

#include "common/text.h"

namespace zefra::window {

namespace {

// An extension longer than this is not one: a long name ending in ".<many bytes>" is cut as a
// whole.
constexpr std::size_t kMaxExtensionBytes = 32;

// Characters a file name never shows: C0 and C1 controls and DEL (a line end among them), the
// line and paragraph separators, and the direction marks and overrides that make a name read
// otherwise than it is ("exe.txt" shown for "txt.exe").
bool is_unsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
         c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The code point of the well-formed sequence at `pos` and its length.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  const std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
  }
  return {cp, len};
}

// Without white space or dots at either end.
std::string_view trim_blanks_and_dots(std::string_view s) {
  for (;;) {
    std::string_view t = trim_unicode(s);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.size() == s.size()) return t;
    s = t;
  }
}

}  // namespace

std::string offered_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  const std::string valid = to_utf8_lossy(suggested);
  // Blanks and line ends at the ends go; those within become '_' with the other controls.
  const std::string_view trimmed = trim_blanks_and_dots(valid);
  std::string name;
  name.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const auto [cp, len] = code_point_at(trimmed, pos);
    if (is_unsafe(cp)) {
      name += '_';
    } else {
      name.append(trimmed.substr(pos, len));
    }
    pos += len;
  }
  std::string_view kept = trim_blanks_and_dots(name);
  if (kept.size() > kMaxFileNameBytes) {
    const std::size_t dot = kept.rfind('.');
    const std::string_view ext = dot != std::string_view::npos && kept.size() - dot <= kMaxExtensionBytes
                                     ? kept.substr(dot)
                                     : std::string_view{};
    std::size_t cut = kMaxFileNameBytes - ext.size();
    // Never inside a character: back to the start of the one the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    const std::string_view stem = trim_blanks_and_dots(kept.substr(0, cut));
    return std::string(stem.empty() ? std::string_view("download") : stem) + std::string(ext);
  }
  if (kept.empty()) return "download";
  return std::string(kept);
}

std::string free_file_name(const std::filesystem::path& folder, const std::string& file_name) {
  namespace fs = std::filesystem;
  // Taken: anything there (a dangling link too); unknown when the folder cannot be looked at.
  auto state = [&folder](const std::string& name) {
    std::error_code ec;
    const fs::file_status s = fs::symlink_status(folder / name, ec);
    if (s.type() == fs::file_type::not_found) return 0;
    return ec ? -1 : 1;
  };
  if (state(file_name) != 1) return file_name;
  // The extension of the last dot (not a leading one): "clip.tar.gz" -> "clip.tar (2).gz".
  const std::size_t dot = file_name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0 && file_name.size() - dot <= kMaxExtensionBytes;
  const std::string ext = has_ext ? file_name.substr(dot) : std::string();
  const std::string stem = has_ext ? file_name.substr(0, dot) : file_name;
  for (int n = 2; n <= kMaxFreeNameTries; ++n) {
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::string cut = stem;
    if (cut.size() + suffix.size() + ext.size() > kMaxFileNameBytes) {
      std::size_t keep = kMaxFileNameBytes - suffix.size() - ext.size();
      while (keep > 0 && (static_cast<unsigned char>(cut[keep]) & 0xC0) == 0x80) --keep;
      cut.resize(keep);
    }
    const std::string candidate = cut + suffix + ext;
    const int taken = state(candidate);
    if (taken == 0) return candidate;
    if (taken < 0) break;
  }
  return file_name;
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

}  // namespace zefra::window
