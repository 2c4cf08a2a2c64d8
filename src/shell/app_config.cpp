#include "shell/app_config.h"

#include <cstdint>

#include "common/settings.h"

namespace zefra {
namespace {

std::uint32_t read_be32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

}  // namespace

std::expected<void, std::string> check_rgba_png(std::string_view png, int width, int height) {
  // Signature (8), then the IHDR chunk: length (4), type (4), width, height, depth, colour type.
  constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
  if (png.size() < 33 || !png.starts_with(kSignature) || png.substr(12, 4) != "IHDR") {
    return std::unexpected(std::string("the window icon is not a PNG image"));
  }
  const auto w = read_be32(png, 16);
  const auto h = read_be32(png, 20);
  const auto depth = static_cast<unsigned char>(png[24]);
  const auto colour_type = static_cast<unsigned char>(png[25]);
  if (w != static_cast<std::uint32_t>(width) || h != static_cast<std::uint32_t>(height) ||
      depth != 8 || colour_type != 6) {
    return std::unexpected("the window icon is not a " + std::to_string(width) + "x" +
                           std::to_string(height) + " RGBA image");
  }
  return {};
}

std::expected<window::AppConfig, std::string> app_config() {
  const std::string_view icon = embedded::window_icon_png();
  if (auto ok = check_rgba_png(icon, 32, 32); !ok) return std::unexpected(ok.error());
  if (embedded::launcher_index_html().empty()) {
    return std::unexpected(std::string("the embedded launcher page is empty"));
  }

  window::AppConfig config;
  config.product_name = std::string(settings::kProductName);
  config.identifier = std::string(settings::kAppIdentifier);
  config.assets.emplace("/index.html", std::string(embedded::launcher_index_html()));
  config.window_icon_png = std::string(icon);
  config.windows.push_back(window::WindowConfig{
      .label = std::string(settings::kMainWindowLabel),
      .title = std::string(settings::kProductName),
      .width = 1440,
      .height = 900,
      .min_width = 1060,
      .min_height = 700,
      .centered = true,
      .background = {13, 13, 15, 255},
      .url = "index.html",
  });
  // Only the launcher window, and there only pages of the application's own origin, may call
  // the application's commands. No other native operation is offered to pages.
  config.api_windows = {std::string(settings::kMainWindowLabel)};
  return config;
}

}  // namespace zefra
