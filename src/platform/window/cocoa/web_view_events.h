#pragma once
// What a Cocoa web view reports to the window core, and the answers the core gives, in plain
// C++ types. The delegate classes (web_delegate.cpp, window_delegate.cpp) translate WebKit's and
// AppKit's callbacks into these calls; every rule (which navigation is allowed, who may use the
// page API, what a download is called, what a lost web process means) is the core's.
// Every member is called on the main thread, inside AppKit's event handling.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zefra::platform::cocoa {

/// The answer to a request for the app's own scheme: the launcher page's bytes and type, or a
/// status without a body (404).
struct SchemeAnswer {
  int status = 404;
  std::string mime_type = "text/plain";
  std::string body;
};

/// A navigation the page or the user started, for the core to judge.
struct NavigationAsk {
  std::string uri;
  bool new_window = false;    // window.open or target=_blank: no target frame
  bool user_gesture = false;  // a link the user activated or a form the user submitted
  bool main_frame = true;     // the navigation replaces the window's document
};

/// The core's verdict, carried out by the glue (NavigationVerdict's four answers).
enum class NavigationAnswer {
  Allow,        // the view goes there
  LoadHere,     // a new-window request loads in this window instead
  OpenOutside,  // cancelled, the address goes to the default browser
  Cancel,       // cancelled
};

/// Where a message of the page API came from, as WebKit reports the sending frame.
struct MessageSender {
  std::string origin;  // "zefra://app", "http://127.0.0.1:8123"; empty when unknown
  bool main_frame = false;
};

/// The answer to a page API message: JSON text, or an error message for the page.
using ScriptReply = std::function<void(std::expected<std::string, std::string>)>;

/// A window's place on the screen, in AppKit's coordinates (points, origin bottom left).
struct WindowFrame {
  double x = 0, y = 0, width = 0, height = 0;
};

class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  /// A request for the app's own scheme ("zefra://app/index.html").
  virtual SchemeAnswer scheme_request(std::string_view uri) = 0;
  /// A navigation or a new-window request.
  virtual NavigationAnswer navigation(const NavigationAsk& ask) = 0;
  /// The main frame committed the document at `uri`.
  virtual void committed(std::string_view uri) = 0;
  /// A message of the page API (JSON text) from `sender`; `reply` answers it, once.
  virtual void script_message(std::string_view body, const MessageSender& sender,
                              ScriptReply reply) = 0;
  /// A download starts: where to write it (nullopt cancels it).
  virtual std::optional<std::filesystem::path> download_destination(
      std::string_view suggested_name, std::string_view source_uri) = 0;
  /// A download ended: written to `destination`, or failed with `error`.
  virtual void download_finished(const std::filesystem::path& destination,
                                 std::optional<std::string> error) = 0;
  /// The web content process behind the view ended.
  virtual void web_process_gone() = 0;
  /// The user closed the window.
  virtual void closed() = 0;
  /// The window moved or changed size.
  virtual void placed(const WindowFrame& frame) = 0;
};

}  // namespace zefra::platform::cocoa
