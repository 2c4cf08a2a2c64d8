#pragma once
// Pictures of a window read with XGetImage (the server is never grabbed), kept apart from the
// tests because Xlib's macros clash with GoogleTest.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zefra::gui_test {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, 3 bytes a pixel
  struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
  };
  Rgb at(int x, int y) const {
    const auto* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

/// The window's content as it is on the screen now; nothing when it cannot be read.
std::optional<Picture> capture_window(unsigned long window);

/// Writes the picture as a PNG file; false when it cannot.
bool save_png(const Picture& picture, const std::filesystem::path& file);

}  // namespace zefra::gui_test
