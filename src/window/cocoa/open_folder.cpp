#include "window/cocoa/open_folder.h"

#include "window/cocoa/apple_api.h"
#include "window/cocoa/foundation.h"

namespace zefra::window::cocoa {

bool open_with_workspace(std::string_view address) {
  const Owned url = ns_url(address);
  if (!url) return false;
  return send(send(apple::NSWorkspace, apple::sharedWorkspace), apple::openURL, url.get());
}

std::string folder_url(std::string_view folder) {
  const Owned path = ns_string(folder);
  return url_text(send(apple::NSURL, apple::fileURLWithPath_isDirectory, path.get(), BOOL{true}));
}

}  // namespace zefra::window::cocoa
