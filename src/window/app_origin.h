#pragma once
// The application's own origin: the custom URI scheme that serves the embedded pages, and the
// page API that only pages of that origin receive. No window toolkit here: every shell shares
// it, and every build tests it.

#include <string>
#include <string_view>

namespace zefra::window {

inline constexpr std::string_view kAppScheme = "zefra";
/// Every embedded page lives under this prefix ("zefra://app/index.html").
inline constexpr std::string_view kAppOriginPrefix = "zefra://app/";
/// Name of the script message handler behind the page API.
inline constexpr std::string_view kMessageHandler = "zefra";

/// The address of an embedded page: "index.html" -> "zefra://app/index.html".
std::string app_url(std::string_view page);

/// True when `uri` is a page of the application's own origin. Anything else (the studio's
/// loopback address, a remote site, about:blank) is not.
bool is_app_origin(std::string_view uri);

/// The content type an embedded asset is served with, from its extension.
std::string_view mime_type_for(std::string_view path);

/// The user script that defines `window.__ZEFRA__` with `invoke(command, args)`; injected at
/// document start into the top frame of app-origin pages only.
std::string page_api_script();

}  // namespace zefra::window
