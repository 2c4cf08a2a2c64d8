// The versions of AppKit and WebKit this process runs with.

#include <string>

#include "os/host_facts.h"
#include "window/cocoa/apple_api.h"
#include "window/cocoa/foundation.h"
#include "window/window_backend.h"

namespace zefra::window {

ToolkitRuntime toolkit_runtime_versions() {
  using namespace cocoa;
  const AutoreleasePool pool;
  id webkit = send(apple::NSBundle, apple::bundleWithIdentifier, ns_string("com.apple.WebKit").get());
  const std::string webkit_version =
      webkit ? to_string(send(webkit, apple::objectForInfoDictionaryKey,
                              ns_string("CFBundleShortVersionString").get()))
             : std::string();
  return ToolkitRuntime{"AppKit on macOS " + os::system_version(), webkit_version};
}

}  // namespace zefra::window
