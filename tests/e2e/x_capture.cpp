#include "x_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

namespace zefra::gui_test {

std::optional<Picture> capture_window(unsigned long window) {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return std::nullopt;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(display.get(), window, &attrs) || attrs.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* image = XGetImage(display.get(), window, 0, 0, static_cast<unsigned>(attrs.width),
                            static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  Picture out;
  out.width = attrs.width;
  out.height = attrs.height;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  std::uint8_t* to = out.rgb.data();
  // The common 24-bit visual keeps a pixel in 32 bits: read those directly, which is much
  // quicker than asking for each pixel.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                      image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                      image->byte_order == LSBFirst;
  for (int y = 0; y < out.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                      static_cast<std::size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < out.width; ++x) {
      if (direct) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;  // B, G, R, unused
        *to++ = p[2];
        *to++ = p[1];
        *to++ = p[0];
        continue;
      }
      const unsigned long px = XGetPixel(image, x, y);
      *to++ = static_cast<std::uint8_t>((px & image->red_mask) >> 16);
      *to++ = static_cast<std::uint8_t>((px & image->green_mask) >> 8);
      *to++ = static_cast<std::uint8_t>(px & image->blue_mask);
    }
  }
  XDestroyImage(image);
  return out;
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(picture.rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, picture.width,
                               picture.height, picture.width * 3, nullptr, nullptr);
  if (!pixbuf) return false;
  const bool ok = gdk_pixbuf_save(pixbuf, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(pixbuf);
  return ok;
}

}  // namespace zefra::gui_test
