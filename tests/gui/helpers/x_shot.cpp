#include "x_shot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <bit>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "x_display.h"

namespace zefra::gui_test {
namespace {

struct ImageDestroyer {
  void operator()(XImage* i) const { XDestroyImage(i); }
};

// The 8-bit value of one colour channel of a pixel, whatever the visual's channel layout.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xff));
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  out += body;
  put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                static_cast<uInt>(body.size()))));
}

}  // namespace

std::array<int, 3> Image::at(int x, int y) const {
  const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)) *
                 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int Image::count_near(std::array<int, 3> c, int tolerance) const {
  int n = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (std::abs(rgb[i] - c[0]) <= tolerance && std::abs(rgb[i + 1] - c[1]) <= tolerance &&
        std::abs(rgb[i + 2] - c[2]) <= tolerance) {
      ++n;
    }
  }
  return n;
}

int Image::count_unlike_corner() const {
  if (rgb.size() < 3) return 0;
  return width * height - count_near(at(0, 0), 0);
}

std::expected<Image, std::string> grab_window(unsigned long window) {
  // A window that vanished between the look-up and the read is an error result.
  CheckedDisplayUse use;
  Display* d = use.get();
  if (d == nullptr) return std::unexpected(std::string("cannot open the display"));
  XRaiseWindow(d, window);
  XWindowAttributes attrs{};
  const bool known = XGetWindowAttributes(d, window, &attrs) != 0;
  std::unique_ptr<XImage, ImageDestroyer> shot;
  if (known && attrs.map_state == IsViewable) {
    shot.reset(XGetImage(d, window, 0, 0, static_cast<unsigned>(attrs.width),
                         static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap));
  }
  const int x_error = use.error_after_sync();
  if (!known || x_error != 0) {
    return std::unexpected("window " + std::to_string(window) + " cannot be read (X error " +
                           std::to_string(x_error) + ")");
  }
  if (attrs.map_state != IsViewable) {
    return std::unexpected("window " + std::to_string(window) + " is not viewable");
  }
  if (!shot) return std::unexpected(std::string("XGetImage returned nothing"));

  Image img{attrs.width, attrs.height, {}};
  img.rgb.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 3);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const unsigned long p = XGetPixel(shot.get(), x, y);
      img.rgb.push_back(channel(p, shot->red_mask));
      img.rgb.push_back(channel(p, shot->green_mask));
      img.rgb.push_back(channel(p, shot->blue_mask));
    }
  }
  return img;
}

std::expected<void, std::string> write_png(const Image& image, const std::filesystem::path& file) {
  // Every row starts with filter type 0 (none); zlib at a fast level keeps this cheap.
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  std::string raw;
  raw.reserve((row + 1) * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(image.rgb.data()) + row * static_cast<std::size_t>(y),
               row);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                1) != Z_OK) {
    return std::unexpected(std::string("zlib could not compress the picture"));
  }
  packed.resize(packed_size);

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(image.width));
  put_u32(header, static_cast<std::uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  if (!out.flush()) return std::unexpected("cannot write " + file.string());
  return {};
}

}  // namespace zefra::gui_test
