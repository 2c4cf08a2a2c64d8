#pragma once
// Pictures of a window read straight from the X server (XGetImage), written as PNG test
// artefacts. Nothing grabs the server, so other clients on the display never stall.
// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with GoogleTest.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zefra::gui_test {

/// 8-bit RGB pixels, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  std::array<int, 3> at(int x, int y) const;
  /// Pixels within `tolerance` of `colour` in every channel.
  int count_near(std::array<int, 3> colour, int tolerance) const;
  /// Pixels that differ from the top-left one: 0 for a blank (single-colour) picture.
  int count_unlike_corner() const;
};

/// Raises `window` and reads its pixels as the X server holds them now. An error when the
/// display cannot be opened or the window is gone or not viewable.
std::expected<Image, std::string> grab_window(unsigned long window);

/// Writes `image` as a PNG file (the folder must exist).
std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& file);

}  // namespace zefra::gui_test
