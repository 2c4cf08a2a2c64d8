#pragma once
// Where the windows were when the shell last exited, and where they open next time: the
// saved places as text (one entry per window label), and the rule that fits a saved place
// to the monitors present now. No window toolkit: every window shell shares these rules and
// every preset tests them. Pure functions, any thread.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zefra::window {

/// A rectangle in the desktop's logical pixels: a window's position and inner size, or a
/// monitor's work area.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
  int width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

/// What is remembered of one window: its normal (neither maximised nor full-screen)
/// position and size, and whether it was maximised. Full-screen is never remembered.
struct WindowPlace {
  Rect normal;
  bool maximized = false;
  friend bool operator==(const WindowPlace&, const WindowPlace&) = default;
};

using WindowPlaces = std::map<std::string, WindowPlace, std::less<>>;

/// The most a places file may hold; a larger one is not read.
inline constexpr std::size_t kMaxWindowPlacesBytes = 64 * 1024;

/// The places in `text` (a JSON object: label -> {"x", "y", "width", "height", "maximized"}).
/// An error when the text is no such object; an entry with a missing or implausible field
/// is left out on its own, so that window opens as configured.
std::expected<WindowPlaces, std::string> parse_window_places(std::string_view text);

/// The text parse_window_places reads back as `places`.
std::string serialise_window_places(const WindowPlaces& places);

/// Where a window opens.
struct Placement {
  std::optional<Rect> at;  ///< position and size; nullopt: centred at `size`
  Size size;               ///< the inner size (the same as at's when at is set)
  bool maximized = false;
  friend bool operator==(const Placement&, const Placement&) = default;
};

/// Fits `saved` to the monitors' work areas `monitors` (the primary one first). Without a
/// saved place: `preferred`, centred. A saved place that overlaps no monitor (its monitor is
/// gone) opens centred; a size larger than the work area of the monitor it is on shrinks to
/// it and a position partly off that monitor is pulled onto it. No size ever goes below
/// `minimum`. A maximised window keeps that flag and its normal place for un-maximising.
Placement place_window(const std::optional<WindowPlace>& saved, std::span<const Rect> monitors,
                       Size preferred, Size minimum);

/// What a window shell knows of an open window's place, updated as the toolkit reports moves,
/// resizes and state changes (UI thread, one per window). A window manager reports a
/// maximised or full-screen window's new size and its new state as two events, in either
/// order, so the latest move or resize stays pending until the next report tells whose it
/// was.
struct PlaceTrack {
  std::optional<Rect> normal;   ///< its last normal place known for sure
  std::optional<Rect> pending;  ///< the latest move or resize, not judged yet
  bool maximized = false;
  /// Maximised, full-screen or tiled: its moves and resizes are not its normal place.
  bool set_aside = false;
};

/// The window is now at `now`. A pending place of a normal window was its normal place.
void note_configure(PlaceTrack& track, Rect now);

/// The window's state changed. When it is set aside, a pending place that fills one of the
/// monitors' work areas `monitors` was the window manager's, for the new state, and is
/// dropped; any other was its normal place.
void note_state(PlaceTrack& track, bool maximized, bool set_aside, std::span<const Rect> monitors);

/// What to save for the window: nullopt when no normal place was ever known.
std::optional<WindowPlace> place_to_save(const PlaceTrack& track);

}  // namespace zefra::window
