// Where the windows open and where they were: the saved places are read before the first
// window opens, each window is placed from its entry fitted to the monitors present, its
// moves, resizes and state are followed while it is open, and the places are written when the
// run loop is about to end. UI thread only.

#include "report/shell_messages.h"
#include "window/core_files.h"
#include "window/window_core.h"

namespace zefra::window {

void WindowCore::read_places() {
  places_read_ = true;
  const auto& file = config_.places_file;
  if (file.empty()) return;
  const auto text = read_core_file(file, kMaxWindowPlacesBytes, "window places");
  if (!text) return;  // the first launch has none: the defaults serve
  auto places = parse_window_places(*text);
  if (!places) {
    report::shell_message("the window places are ignored: " + places.error());
    return;
  }
  places_ = std::move(*places);
}

WindowSpec WindowCore::place(const WindowConfig& wc, WindowState& w, WindowSpec ws) {
  if (!places_read_) read_places();
  std::optional<WindowPlace> saved;
  if (auto it = places_.find(wc.label); it != places_.end()) saved = it->second;
  const Placement placement = place_window(saved, backend_->work_areas(),
                                           Size{wc.width, wc.height},
                                           Size{wc.min_width, wc.min_height});
  ws.size = placement.size;
  ws.at = placement.at;
  ws.maximized = placement.maximized;
  if (placement.at) {
    // Its normal place until the window reports another: a window that opens maximised may
    // never be normal in this run, and un-maximising must still find this place next time.
    w.place.normal = placement.at;
  } else if (saved) {
    ws.centered = true;  // its monitor is gone
  }
  return ws;
}

void WindowCore::on_window_moved(std::string_view label, Rect now) {
  if (WindowState* w = find(label)) note_configure(w->place, now);
}

void WindowCore::on_window_state(std::string_view label, bool maximized, bool set_aside) {
  if (WindowState* w = find(label)) {
    note_state(w->place, maximized, set_aside, backend_->work_areas());
  }
}

void WindowCore::remember_place(const WindowState& w) {
  if (auto place = place_to_save(w.place)) places_.insert_or_assign(w.label, *place);
}

void WindowCore::save_places() {
  for (const auto& [label, w] : windows_) remember_place(*w);
  const auto& file = config_.places_file;
  if (file.empty() || !places_read_) return;
  save_core_file(file, serialise_window_places(places_), "window places");
}

}  // namespace zefra::window
