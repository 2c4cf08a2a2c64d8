#include "window/app_origin.h"

namespace zefra::window {

std::string app_url(std::string_view page) {
  while (page.starts_with('/')) page.remove_prefix(1);
  return std::string(kAppOriginPrefix) + std::string(page);
}

bool is_app_origin(std::string_view uri) {
  // A plain prefix test is enough: the host is followed by the slash, so userinfo or another
  // host ("zefra://app@x/", "zefra://app.x/") cannot match, and WebKit hands out normalised
  // (lower-case) schemes and hosts.
  return uri.starts_with(kAppOriginPrefix);
}

std::string_view mime_type_for(std::string_view path) {
  struct Entry {
    std::string_view ext, type;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"},
      {".png", "image/png"},  {".svg", "image/svg+xml"},  {".json", "application/json"},
  };
  for (const auto& e : kTypes) {
    if (path.ends_with(e.ext)) return e.type;
  }
  return "application/octet-stream";
}

std::string page_api_script() {
  // The message carries JSON text so that the native side parses exactly one format. The
  // object is frozen and not configurable so a page script cannot swap its invoke.
  return R"JS((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[")JS" +
         std::string(kMessageHandler) + R"JS("];
  if (!channel || window.__ZEFRA__) return;
  var post = channel.postMessage.bind(channel);
  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ cmd: String(command), args: args === undefined ? null : args });
    } catch (e) {
      return Promise.reject(e);
    }
    return post(message);
  }
  Object.defineProperty(window, "__ZEFRA__", {
    value: Object.freeze({ invoke: invoke }),
    writable: false, enumerable: false, configurable: false
  });
})();)JS";
}

}  // namespace zefra::window
