#pragma once
// One window of the app: an NSWindow holding a WKWebView, with the web view's delegate
// (web_delegate.h) and the window's own delegate reporting to the window core. The toolkit
// side of WindowBackend's per-window primitives (cocoa_backend.h). Main thread only.
//
// Places are in the core's coordinates: origin at the top left of the primary screen, y
// downwards, a window's position is its frame's top left and its size the inner (content) size.
// AppKit's origin is the bottom left of the primary screen with y upwards; the conversion needs
// only the primary screen's height.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window/cocoa/foundation.h"
#include "window/cocoa/web_delegate.h"
#include "window/window_backend.h"

namespace zefra::window::cocoa {

/// Where the user's files go: told to the core with each download.
struct UserFolders {
  std::filesystem::path downloads, home;
};

class CocoaWindow {
 public:
  /// Creates and shows the window and its web view; `events` outlives the window. `scheme`:
  /// the app scheme the web view serves through the core. An error when AppKit or WebKit
  /// gave no object.
  /// `closing` runs when the user closed the window, before the core hears of it.
  static std::expected<std::unique_ptr<CocoaWindow>, std::string> create(
      const WindowSpec& ws, WindowEvents& events, std::string_view scheme,
      const UserFolders& folders, std::function<void()> closing);
  ~CocoaWindow();
  CocoaWindow(const CocoaWindow&) = delete;
  CocoaWindow& operator=(const CocoaWindow&) = delete;

  void load_uri(std::string_view uri);
  void reload();
  /// The address the web view shows, empty before the first load.
  std::string current_uri() const;
  /// Evaluates `script` in the page; `done` (may be empty) once WebKit says it ran or failed.
  void evaluate_script(std::string_view script, std::function<void()> done);
  /// Shows the window (out of the Dock if minimised), raises it and makes the app active.
  void present();
  double zoom() const;
  void set_zoom(double level);
  void toggle_fullscreen();
  /// Closes the window; the window delegate reports it (on_window_closed).
  void close();

  id window() const { return window_.get(); }
  id web_view() const { return web_view_.get(); }

 private:
  CocoaWindow() = default;
  std::unique_ptr<WebDelegate> web_delegate_;
  std::unique_ptr<struct WindowDelegateState> window_state_;
  Owned window_delegate_;
  Owned window_;
  Owned web_view_;
};

/// `script` guarded so that it runs only in documents whose address starts with `prefix`
/// ("zefra://app/"): WebKitGTK's user scripts take an allow list, WKUserScript none.
std::string only_in_documents_of(std::string_view script, std::string_view prefix);

/// The monitors' work areas (without menu bar and Dock) in the core's coordinates, the
/// primary monitor's first.
std::vector<Rect> screen_work_areas();

/// An AppKit rectangle (bottom-left origin) as the core's (top-left origin), for a primary
/// screen `primary_height` points high; and back.
Rect to_core(const CGRect& appkit, double primary_height);
CGPoint to_appkit_top_left(int x, int y, double primary_height);

}  // namespace zefra::window::cocoa
