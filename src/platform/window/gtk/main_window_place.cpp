// Where the windows open and where they were: the saved places are read before the first
// window opens, each window is placed from its entry fitted to the monitors present, its
// moves, resizes and state are followed while it is open, and the places are written to the
// data folder when the run loop is about to end. UI thread only.

#include <cstdio>
#include <system_error>

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"
#include "common/settings.h"
#include "platform/window/gtk/gtk_core.h"
#include "report/shell_messages.h"

namespace zefra::platform::gtk {
namespace {

constexpr auto kSetAside = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                           GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                           GDK_WINDOW_STATE_RIGHT_TILED | GDK_WINDOW_STATE_BOTTOM_TILED |
                           GDK_WINDOW_STATE_LEFT_TILED;

std::optional<std::filesystem::path> places_file(
    const std::expected<std::filesystem::path, std::string>& data_dir) {
  if (!data_dir) return std::nullopt;
  return *data_dir / settings::kWindowPlacesFile;
}

/// The monitors' work areas, the primary monitor's first.
std::vector<Rect> work_areas(GdkDisplay* display) {
  std::vector<Rect> areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    const Rect area{r.x, r.y, r.width, r.height};
    if (monitor == primary) {
      areas.insert(areas.begin(), area);
    } else {
      areas.push_back(area);
    }
  }
  return areas;
}

// The position as gtk_window_move takes it back (the frame's, with a window manager); the
// size as the event has it: gtk_window_get_size still answers the old one here.
gboolean on_place_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  Rect now{0, 0, event->width, event->height};
  gtk_window_get_position(GTK_WINDOW(widget), &now.x, &now.y);
  note_configure(static_cast<WindowRecord*>(data)->place, now);
  return FALSE;
}

gboolean on_place_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
  const GdkWindowState state = event->new_window_state;
  note_state(static_cast<WindowRecord*>(data)->place, (state & GDK_WINDOW_STATE_MAXIMIZED) != 0,
             (state & kSetAside) != 0, work_areas(gtk_widget_get_display(widget)));
  return FALSE;
}

}  // namespace

void GtkCore::read_places() {
  places_read_ = true;
  const auto file = places_file(data_dir_);
  if (!file) return;
  auto text = read_regular_file_bounded(*file, kMaxWindowPlacesBytes);
  if (!text) {
    // The first launch has none; anything else is worth a line, and the defaults serve.
    std::error_code ec;
    if (std::filesystem::exists(*file, ec) || ec) {
      shell_message("the window places cannot be read: " + text.error());
    }
    return;
  }
  auto places = parse_window_places(*text);
  if (!places) {
    shell_message("the window places are ignored: " + places.error());
    return;
  }
  places_ = std::move(*places);
}

void GtkCore::restore_place(WindowRecord& rec, const WindowConfig& wc) {
  if (!places_read_) read_places();
  GtkWindow* window = GTK_WINDOW(rec.window.get());
  std::optional<WindowPlace> saved;
  if (auto it = places_.find(wc.label); it != places_.end()) saved = it->second;
  const auto areas = work_areas(gtk_widget_get_display(rec.window.get()));
  const Placement placement = place_window(saved, areas, Size{wc.width, wc.height},
                                           Size{wc.min_width, wc.min_height});
  gtk_window_set_default_size(window, placement.size.width, placement.size.height);
  if (placement.at) {
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, placement.at->x, placement.at->y);
    // Its normal place until the window reports another: a window that opens maximised may
    // never be normal in this run, and un-maximising must still find this place next time.
    rec.place.normal = placement.at;
  } else if (saved) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);  // its monitor is gone
  }
  if (placement.maximized) gtk_window_maximize(window);
  // Disconnected with the window's other handlers when it is forgotten.
  g_signal_connect(rec.window.get(), "configure-event", G_CALLBACK(&on_place_configure), &rec);
  g_signal_connect(rec.window.get(), "window-state-event", G_CALLBACK(&on_place_state), &rec);
}

void GtkCore::remember_place(const WindowRecord& rec) {
  if (auto place = place_to_save(rec.place)) places_.insert_or_assign(rec.label, *place);
}

void GtkCore::save_places() {
  for (const auto& [label, rec] : windows_) remember_place(*rec);
  const auto file = places_file(data_dir_);
  if (!file || !places_read_) return;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  if (ec) {
    shell_message("the window places cannot be saved: " + os_error_text(ec));
    return;
  }
  if (auto written = write_file_durable(*file, serialise_window_places(places_)); !written) {
    shell_message("the window places cannot be saved: " + os_error_text(written.error()));
  }
}

}  // namespace zefra::platform::gtk
