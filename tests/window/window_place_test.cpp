#include "window/window_place.h"

#include <gtest/gtest.h>

#include <vector>

namespace zefra::window {
namespace {

const Size kPreferred{1440, 900}, kMinimum{1060, 700};
// A 1920x1080 primary monitor with a panel on top, and a 1280x1024 one to its right.
const Rect kLeft{0, 32, 1920, 1048}, kRight{1920, 0, 1280, 1024};

struct PlaceCase {
  const char* what;
  std::optional<WindowPlace> saved;
  std::vector<Rect> monitors;
  Placement expected;
};

TEST(WindowPlace, FitsTheSavedPlaceToTheMonitorsPresent) {
  const std::vector<Rect> both{kLeft, kRight};
  const std::vector<PlaceCase> cases = {
      {"nothing saved: the preferred size, centred", std::nullopt, both,
       {std::nullopt, kPreferred, false}},
      {"wholly on a monitor: where it was", WindowPlace{{100, 80, 1200, 800}, false}, both,
       {Rect{100, 80, 1200, 800}, {1200, 800}, false}},
      {"on the second monitor: stays there", WindowPlace{{2000, 50, 1100, 900}, false}, both,
       {Rect{2000, 50, 1100, 900}, {1100, 900}, false}},
      {"its monitor is gone: centred", WindowPlace{{2000, 50, 1100, 900}, false}, {kLeft},
       {std::nullopt, {1100, 900}, false}},
      {"gone, and larger than the primary: centred and shrunk",
       WindowPlace{{4000, 0, 2400, 1400}, false}, {kLeft}, {std::nullopt, {1920, 1048}, false}},
      {"partly off the right edge: pulled in", WindowPlace{{1500, 100, 1200, 800}, false},
       {kLeft}, {Rect{720, 100, 1200, 800}, {1200, 800}, false}},
      {"above the work area: pulled down", WindowPlace{{-300, -200, 1200, 800}, false}, {kLeft},
       {Rect{0, 32, 1200, 800}, {1200, 800}, false}},
      {"larger than its monitor: shrunk to the work area",
       WindowPlace{{10, 40, 2500, 1600}, false}, both,
       {Rect{0, 32, 1920, 1048}, {1920, 1048}, false}},
      {"straddling two monitors: on the one with most of it",
       WindowPlace{{1700, 100, 1200, 800}, false}, both,
       {Rect{1920, 100, 1200, 800}, {1200, 800}, false}},
      {"below the minimum: raised to it", WindowPlace{{100, 100, 300, 200}, false}, both,
       {Rect{100, 100, 1060, 700}, {1060, 700}, false}},
      {"a monitor smaller than the minimum: never below it",
       WindowPlace{{0, 0, 1200, 800}, false}, {Rect{0, 0, 1024, 600}},
       {Rect{0, 0, 1060, 700}, {1060, 700}, false}},
      {"maximised: kept, with its normal place", WindowPlace{{100, 80, 1200, 800}, true}, both,
       {Rect{100, 80, 1200, 800}, {1200, 800}, true}},
      {"maximised on a monitor that is gone: still maximised",
       WindowPlace{{2000, 50, 1100, 900}, true}, {kLeft}, {std::nullopt, {1100, 900}, true}},
      {"no monitor known: centred at the saved size", WindowPlace{{100, 80, 1200, 800}, false},
       {}, {std::nullopt, {1200, 800}, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Placement got = place_window(c.saved, c.monitors, kPreferred, kMinimum);
    EXPECT_EQ(got, c.expected);
    // A window placed on a monitor lies wholly on it whenever it fits there.
    if (got.at && got.size.width <= c.monitors.front().width) {
      bool inside = false;
      for (const Rect& m : c.monitors) {
        inside |= got.at->x >= m.x && got.at->y >= m.y &&
                  got.at->x + got.size.width <= m.x + m.width &&
                  got.at->y + got.size.height <= m.y + m.height;
      }
      EXPECT_TRUE(inside);
    }
  }
}

struct ParseCase {
  const char* what;
  std::string text;
  std::optional<WindowPlaces> expected;  // nullopt: an error (the caller uses the defaults)
};

TEST(WindowPlace, ReadsWhatWasSavedAndNothingElse) {
  const WindowPlace main{{10, -20, 1300, 850}, true};
  const std::vector<ParseCase> cases = {
      {"an empty file", "", std::nullopt},
      {"cut off mid-write", R"({"main": {"x": 10, "y": -20, "wid)", std::nullopt},
      {"binary junk", std::string("\0\xff\xfe{", 4), std::nullopt},
      {"not an object", "[1, 2, 3]", std::nullopt},
      {"an empty object", "{}", WindowPlaces{}},
      {"a whole entry",
       R"({"main": {"x": 10, "y": -20, "width": 1300, "height": 850, "maximized": true}})",
       WindowPlaces{{"main", main}}},
      {"maximised left out: not maximised",
       R"({"main": {"x": 1, "y": 2, "width": 3, "height": 4}})",
       WindowPlaces{{"main", WindowPlace{{1, 2, 3, 4}, false}}}},
      {"a field missing", R"({"main": {"x": 1, "y": 2, "width": 3}})", WindowPlaces{}},
      {"a size of zero", R"({"main": {"x": 1, "y": 2, "width": 0, "height": 4}})",
       WindowPlaces{}},
      {"a fraction", R"({"main": {"x": 1.5, "y": 2, "width": 3, "height": 4}})", WindowPlaces{}},
      {"a text for a number", R"({"main": {"x": "1", "y": 2, "width": 3, "height": 4}})",
       WindowPlaces{}},
      {"beyond any desktop", R"({"main": {"x": 1, "y": 2, "width": 99999999999, "height": 4}})",
       WindowPlaces{}},
      {"above the signed range",
       R"({"main": {"x": 18446744073709551615, "y": 2, "width": 3, "height": 4}})",
       WindowPlaces{}},
      {"maximised not a flag",
       R"({"main": {"x": 1, "y": 2, "width": 3, "height": 4, "maximized": "yes"}})",
       WindowPlaces{}},
      {"one bad entry leaves the other",
       R"({"main": {"x": 10, "y": -20, "width": 1300, "height": 850, "maximized": true},
           "other": 7})",
       WindowPlaces{{"main", main}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = parse_window_places(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << (got ? "" : got.error());
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

TEST(WindowPlace, WhatIsSavedReadsBackTheSame) {
  const WindowPlaces places{{"main", WindowPlace{{-1920, 35, 1440, 900}, false}},
                            {"second", WindowPlace{{0, 0, 1, 1}, true}}};
  const auto back = parse_window_places(serialise_window_places(places));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, places);
  EXPECT_EQ(parse_window_places(serialise_window_places({})), WindowPlaces{});
}

// One report of the toolkit: a move/resize or a state change.
struct Report {
  std::optional<Rect> configure;
  bool maximized = false, set_aside = false;
};
Report moved(Rect r) { return Report{r, false, false}; }
Report state(bool maximized, bool set_aside) { return Report{std::nullopt, maximized, set_aside}; }

struct TrackCase {
  const char* what;
  std::vector<Report> reports;
  std::optional<WindowPlace> saved;
};

TEST(WindowPlace, KeepsTheNormalPlaceThroughMaximisedAndFullScreen) {
  const Rect a{100, 80, 1200, 800}, b{300, 200, 1100, 750};
  // The primary monitor's work area and the whole monitor (full-screen), and the second
  // monitor's.
  const Rect area{0, 32, 1920, 1048}, whole{0, 0, 1920, 1080}, second{1920, 0, 1280, 1024};
  const std::vector<Rect> monitors{area, second};
  const Rect second_max{1920, 0, 1280, 1024}, tiled{0, 32, 960, 1048};
  const std::vector<TrackCase> cases = {
      {"nothing reported: nothing to save", {}, std::nullopt},
      {"moved and resized: the last place", {moved(a), moved(b)}, WindowPlace{b, false}},
      {"maximised, state first: the place before it",
       {moved(a), state(true, true), moved(area)}, WindowPlace{a, true}},
      {"maximised, size first: still the place before it",
       {moved(a), moved(area), state(true, true)}, WindowPlace{a, true}},
      {"maximised on the second monitor, size first",
       {moved(b), moved(second_max), state(true, true)}, WindowPlace{b, true}},
      {"maximised, then back, size first: the normal place again",
       {moved(a), state(true, true), moved(area), moved(b), state(false, false)},
       WindowPlace{b, false}},
      {"maximised, then back, state first: the normal place again",
       {moved(a), moved(area), state(true, true), state(false, false), moved(b)},
       WindowPlace{b, false}},
      {"full-screen is not kept, the place before it is",
       {moved(b), moved(whole), state(false, true)}, WindowPlace{b, false}},
      {"full-screen over maximised: maximised kept",
       {moved(a), state(true, true), moved(area), state(true, true), moved(whole)},
       WindowPlace{a, true}},
      {"tiled, state first: the place before it", {moved(a), state(false, true), moved(tiled)},
       WindowPlace{a, false}},
      {"maximised before any normal place: nothing to save",
       {state(true, true), moved(area)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceTrack track;
    for (const auto& r : c.reports) {
      if (r.configure) {
        note_configure(track, *r.configure);
      } else {
        note_state(track, r.maximized, r.set_aside, monitors);
      }
    }
    EXPECT_EQ(place_to_save(track), c.saved);
  }
}

}  // namespace
}  // namespace zefra::window
