#pragma once
// Test hooks that reach into the GTK window itself (vantle-studio-testhooks only), for the
// page features a test cannot drive from outside:
//   ZEFRA_TEST_MOCK_CAPTURE    "1": the web views use WebKit's mock microphone and camera
//   ZEFRA_TEST_PERMISSION_ANSWER  "allow" or "deny": every permission question the shell
//                              shows is answered so, through the dialog's own response, and
//                              logged as "question <title>"
// and always: the Web Inspector shown in a web view is logged as "inspector attached" or
// "inspector window".
// UI thread, from the setup hook.

#include <functional>
#include <string>

namespace zefra::test_hooks {

void install_web_view_hooks(std::function<void(const std::string&)> log);

}  // namespace zefra::test_hooks
