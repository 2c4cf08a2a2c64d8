#pragma once
// Where the window may go. The window shows two origins: the application's own (the launcher
// page, which only the shell itself may load) and the studio's loopback origin of the current
// run. Everything else is cancelled; http(s) addresses the user asked for go to the default
// browser instead. No window toolkit here, so every shell shares the rules and every build
// tests them.

#include <optional>
#include <string>
#include <string_view>

namespace zefra::window {

/// "http://127.0.0.1:8123" for a studio address of the form "http://127.0.0.1:8123/...";
/// nullopt for anything else (another host, another scheme, no or a malformed port).
std::optional<std::string> loopback_origin_of(std::string_view url);

/// True when `uri` is a document of `origin` ("http://127.0.0.1:8123"): the origin followed
/// by a slash, or a blob: address created by a page of that origin. False when `origin` is
/// empty (no studio known yet).
bool is_in_origin(std::string_view uri, std::string_view origin);

/// True for http: and https: addresses, the only ones handed to the default browser.
bool is_web_address(std::string_view uri);

struct NavigationRequest {
  std::string_view uri;            // where the navigation goes
  std::string_view studio_origin;  // the studio's current origin, empty when none is known
  bool new_window = false;         // window.open / target=_blank
  bool shell_initiated = false;    // the shell itself asked for exactly this address
  bool user_gesture = false;       // a click or key press led to it
  bool studio_showing = false;     // the document on show is of the studio's origin
};

enum class NavigationVerdict {
  Allow,        // let the view go there
  LoadHere,     // a new-window request for the studio: load it in this window instead
  OpenOutside,  // cancel, and hand the address to the default browser
  Cancel,       // cancel, nothing else
};

/// The rules:
/// - the app origin only when the shell asked for it (a page can never reach the launcher);
/// - the studio's origin (and its blob: addresses) always; a new-window request for it loads
///   in this window;
/// - about:blank/about:srcdoc and data: only while the studio is on show (frames and
///   download links of the studio page; they carry no origin of their own);
/// - any other http(s) address: a new-window request, or a navigation the user started, opens
///   in the default browser; a navigation no user started (a script's redirect, a frame's
///   source) is only cancelled, so a page cannot open browser windows on its own;
/// - anything else (file:, other schemes) is cancelled.
NavigationVerdict decide_navigation(const NavigationRequest& request);

/// Whether the reload keys reload the page on show (`showing`, empty when none): only a page
/// of the studio's origin. The launcher page is never reloaded by the user: the boot run's
/// events it already showed (the studio's address among them) would not come again, and it
/// would wait forever.
bool may_reload(std::string_view showing, std::string_view studio_origin);

}  // namespace zefra::window
