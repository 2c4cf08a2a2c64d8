#include "window/window_place.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace zefra::window {
namespace {

// No desktop is this large; a number beyond it is a damaged file, not a place.
constexpr std::int64_t kMaxExtent = std::int64_t{1} << 15;

std::optional<int> field(const nlohmann::json& entry, const char* name, std::int64_t lowest) {
  auto it = entry.find(name);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  // Read unsigned numbers as such: one above the signed range must not wrap into range.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kMaxExtent) || static_cast<std::int64_t>(v) < lowest) {
      return std::nullopt;
    }
    return static_cast<int>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < lowest || v > kMaxExtent) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<WindowPlace> parse_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto x = field(entry, "x", -kMaxExtent), y = field(entry, "y", -kMaxExtent);
  auto width = field(entry, "width", 1), height = field(entry, "height", 1);
  if (!x || !y || !width || !height) return std::nullopt;
  WindowPlace place{Rect{*x, *y, *width, *height}, false};
  if (auto it = entry.find("maximized"); it != entry.end()) {
    if (!it->is_boolean()) return std::nullopt;
    place.maximized = it->get<bool>();
  }
  return place;
}

std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::int64_t{std::min(a.x + a.width, b.x + b.width)} - std::max(a.x, b.x);
  const std::int64_t h =
      std::int64_t{std::min(a.y + a.height, b.y + b.height)} - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

/// `wanted` no larger than `area`, and never below `minimum`.
Size fit(Size wanted, const Rect& area, Size minimum) {
  return Size{std::max(std::min(wanted.width, area.width), minimum.width),
              std::max(std::min(wanted.height, area.height), minimum.height)};
}

/// `start` moved so that [start, start + length) lies within [lo, lo + span) where it fits;
/// a window wider than the area keeps its leading edge on it.
int pull_in(int start, int length, int lo, int span) {
  return std::clamp(start, lo, std::max(lo, lo + span - length));
}

}  // namespace

std::expected<WindowPlaces, std::string> parse_window_places(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::unexpected(std::string("the window places are not JSON"));
  if (!doc.is_object()) {
    return std::unexpected(std::string("the window places are not a JSON object"));
  }
  WindowPlaces places;
  for (const auto& [label, entry] : doc.items()) {
    if (auto place = parse_entry(entry)) places.emplace(label, *place);
  }
  return places;
}

std::string serialise_window_places(const WindowPlaces& places) {
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [label, place] : places) {
    doc[label] = {{"x", place.normal.x},
                  {"y", place.normal.y},
                  {"width", place.normal.width},
                  {"height", place.normal.height},
                  {"maximized", place.maximized}};
  }
  return doc.dump(2) + "\n";
}

Placement place_window(const std::optional<WindowPlace>& saved, std::span<const Rect> monitors,
                       Size preferred, Size minimum) {
  if (!saved) return Placement{std::nullopt, preferred, false};
  const Size wanted{std::max(saved->normal.width, minimum.width),
                    std::max(saved->normal.height, minimum.height)};
  const Rect* home = nullptr;
  std::int64_t best = 0;
  for (const Rect& area : monitors) {
    const std::int64_t shared =
        overlap(Rect{saved->normal.x, saved->normal.y, wanted.width, wanted.height}, area);
    if (shared > best) best = shared, home = &area;
  }
  if (!home) {
    // Its monitor is gone (or none is known): centred, at a size the primary monitor holds.
    const Size size = monitors.empty() ? wanted : fit(wanted, monitors.front(), minimum);
    return Placement{std::nullopt, size, saved->maximized};
  }
  const Size size = fit(wanted, *home, minimum);
  const Rect at{pull_in(saved->normal.x, size.width, home->x, home->width),
                pull_in(saved->normal.y, size.height, home->y, home->height), size.width,
                size.height};
  return Placement{at, size, saved->maximized};
}

void note_configure(PlaceTrack& track, Rect now) {
  if (track.pending && !track.set_aside) track.normal = track.pending;
  track.pending = now;
}

void note_state(PlaceTrack& track, bool maximized, bool set_aside, std::span<const Rect> monitors) {
  if (set_aside && !track.set_aside && track.pending) {
    const Rect p = *track.pending;
    const bool fills = std::any_of(monitors.begin(), monitors.end(), [&](const Rect& area) {
      return p.width >= area.width && p.height >= area.height;
    });
    if (!fills) track.normal = p;
    track.pending.reset();
  }
  track.maximized = maximized;
  track.set_aside = set_aside;
}

std::optional<WindowPlace> place_to_save(const PlaceTrack& track) {
  const auto& normal = track.pending && !track.set_aside ? track.pending : track.normal;
  if (!normal) return std::nullopt;
  return WindowPlace{*normal, track.maximized};
}

}  // namespace zefra::window
