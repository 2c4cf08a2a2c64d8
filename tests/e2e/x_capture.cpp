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
  out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const unsigned long px = XGetPixel(image, x, y);
      out.rgb.push_back(static_cast<std::uint8_t>((px & image->red_mask) >> 16));
      out.rgb.push_back(static_cast<std::uint8_t>((px & image->green_mask) >> 8));
      out.rgb.push_back(static_cast<std::uint8_t>(px & image->blue_mask));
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
