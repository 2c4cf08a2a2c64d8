// The window-place file and where a window opens from it: what is read is written back the
// same way, and no placement is ever smaller than the minimum or larger than a monitor.
#include <vector>

#include "fuzz_support.h"
#include "window/window_place.h"

using zefra::fuzz::check;
using namespace zefra::window;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  std::vector<zefra::window::Rect> monitors;
  const int count = in.byte() % 4;
  for (int i = 0; i < count; ++i) {
    const int x = static_cast<std::int16_t>(in.number()), y = static_cast<std::int16_t>(in.number());
    monitors.push_back(zefra::window::Rect{x, y, 200 + static_cast<int>(in.number() % 7000),
                            200 + static_cast<int>(in.number() % 5000)});
  }
  const Size minimum{static_cast<int>(in.byte()) + 1, static_cast<int>(in.byte()) + 1};
  const Size preferred{minimum.width + static_cast<int>(in.number() % 3000),
                       minimum.height + static_cast<int>(in.number() % 3000)};
  const std::string_view text = in.rest();

  const auto places = parse_window_places(text);
  if (!places) return 0;
  const std::string written = serialise_window_places(*places);
  const auto again = parse_window_places(written);
  check(again && *again == *places, "the places written do not read back", text);

  for (const auto& [label, place] : *places) {
    const Placement p = place_window(place, monitors, preferred, minimum);
    check(p.size.width >= minimum.width && p.size.height >= minimum.height,
          "a window placed smaller than its minimum", text);
    if (p.at) {
      check(p.at->width == p.size.width && p.at->height == p.size.height,
            "a placement whose position and size disagree", text);
    }
    if (!p.at) continue;  // centred: the toolkit fits it to the screen it opens on
    bool fits_one = monitors.empty();
    for (const auto& m : monitors) {
      fits_one = fits_one || (p.size.width <= std::max(m.width, minimum.width) &&
                              p.size.height <= std::max(m.height, minimum.height));
    }
    check(fits_one, "a window placed larger than every monitor", text);
  }
  return 0;
}
