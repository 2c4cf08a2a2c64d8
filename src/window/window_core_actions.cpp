// What the window does with what a page or the user asks of it: navigations and new windows
// (navigation_policy.h decides), the window's keys (key_rules.h) and downloads
// (download_naming.h). UI thread.

#include "report/shell_messages.h"
#include "window/app_origin.h"
#include "window/download_naming.h"
#include "window/navigation_policy.h"
#include "window/window_core.h"

namespace zefra::window {

using window::NavigationVerdict;

window::NavigationVerdict WindowCore::judge(WindowState& w, std::string_view uri, bool new_window,
                                         bool user_gesture) {
  // Brings the origin up to what other threads announced (a withdrawn origin counts from the
  // moment it was withdrawn).
  take_announced_origin();
  window::NavigationRequest r;
  r.uri = uri;
  r.studio_origin = studio_origin_;
  r.new_window = new_window;
  r.shell_initiated = !new_window && w.own_load && *w.own_load == uri;
  r.user_gesture = user_gesture;
  r.studio_showing = studio_showing(w.label);
  const auto verdict = window::decide_navigation(r);
  if (r.shell_initiated) w.own_load.reset();
  return verdict;
}

/// Applies `verdict` for a request. True when the view may go on with it.
bool WindowCore::carry_out(WindowState& w, NavigationVerdict verdict, std::string_view uri) {
  switch (verdict) {
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::LoadHere:
      backend_->load_uri(w.label, uri);
      return false;
    case NavigationVerdict::OpenOutside:
      if (!window::is_web_address(uri)) return false;
      if (auto opened = backend_->open_outside(w.label, uri); !opened) {
        report::shell_message("cannot open " + std::string(uri) + " in the default browser: " +
                      opened.error());
      }
      return false;
    case NavigationVerdict::Cancel:
      report::shell_message("navigation to " + std::string(uri) + " refused");
      return false;
  }
  return false;
}

bool WindowCore::on_navigation(std::string_view label, std::string_view uri, bool user_gesture) {
  WindowState* w = find(label);
  if (!w) return false;
  return carry_out(*w, judge(*w, uri, /*new_window=*/false, user_gesture), uri);
}

/// window.open and target=_blank: never a second window.
void WindowCore::on_new_window(std::string_view label, std::string_view uri, bool user_gesture) {
  WindowState* w = find(label);
  if (!w) return;
  (void)carry_out(*w, judge(*w, uri, /*new_window=*/true, user_gesture), uri);
}

/// Ctrl+R, F5: reloads the page on show when may_reload allows it; otherwise nothing.
void WindowCore::reload_studio_page(WindowState& w) {
  take_announced_origin();
  if (!window::may_reload(backend_->current_uri(w.label), studio_origin_)) return;
  backend_->reload(w.label);
}

bool WindowCore::on_key(std::string_view label, window::KeyPress press) {
  WindowState* w = find(label);
  if (!w) return false;
  const auto action = window::key_action(press);
  if (!action) return false;
  switch (*action) {
    case window::KeyAction::Quit:
      request_exit();
      break;
    case window::KeyAction::Reload:
      reload_studio_page(*w);
      break;
    case window::KeyAction::ZoomIn:
    case window::KeyAction::ZoomOut:
      backend_->set_zoom(label, window::next_zoom(backend_->zoom(label),
                                               *action == window::KeyAction::ZoomIn ? 1 : -1));
      break;
    case window::KeyAction::ZoomReset:
      backend_->set_zoom(label, 1.0);
      break;
    case window::KeyAction::ToggleFullscreen:
      if (w->page_fullscreen) {
        // The page's element leaves full screen, and the toolkit brings the window back
        // with it: the page knows it left.
        backend_->evaluate(label, "document.exitFullscreen && document.exitFullscreen()", {});
      } else {
        backend_->toggle_fullscreen(label);
      }
      break;
    case window::KeyAction::ShowInspector:
      if (!config_.inspector) return false;  // the page's own key
      backend_->show_inspector(label);
      break;
  }
  return true;
}

bool WindowCore::on_page_fullscreen(std::string_view label, bool entering) {
  WindowState* w = find(label);
  if (!w) return false;
  // Any page the window shows may: it only ever shows the launcher and the studio. Its
  // place stays the one it had: a full-screen window is set aside (window_place.h).
  w->page_fullscreen = entering;
  return true;
}

SaveOffer WindowCore::on_download(std::string_view, std::string_view suggested,
                                  const std::filesystem::path& downloads,
                                  const std::filesystem::path& home) {
  std::filesystem::path folder = window::save_dialog_folder(
      downloads.empty() ? nullptr : downloads.c_str(), home.empty() ? nullptr : home.c_str());
  // A name not taken yet, so that saving as proposed never replaces a file.
  std::string name = window::free_file_name(folder, window::offered_file_name(suggested));
  return SaveOffer{std::move(folder), std::move(name)};
}

Notice WindowCore::on_download_ended(
    std::string_view, const std::expected<std::filesystem::path, std::string>& where) {
  if (!where) {
    report::shell_message("download failed: " + where.error());
    return Notice{std::string(kDownloadFailedTitle), download_failed_text(where.error()),
                  true};
  }
  return Notice{std::string(kDownloadFinishedTitle), download_saved_text(where->string()),
                false};
}

}  // namespace zefra::window
