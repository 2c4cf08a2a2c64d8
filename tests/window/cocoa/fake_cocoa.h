#pragma once
// Fake AppKit, Foundation and WebKit classes for the Cocoa glue's tests on Linux: registered
// in GCC's Objective-C runtime under the Apple names, implementing only the messages the glue
// sends, and recording them. Objects hold their properties in a table the tests read and
// write; what WebKit would hand a delegate (a navigation action, a script message, a scheme
// task) is a FakeRecord whose getters answer from the same table.
// One thread (the test's).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window/cocoa/blocks.h"
#include "window/cocoa/objc_runtime.h"
#include "window/web_proxy_plan.h"

namespace zefra::window::cocoa::fake {

/// Registers every fake class once per process.
void register_classes();

/// Forgets every recorded call and reply (objects stay alive until the process ends, so a
/// test can still read what it was handed).
void reset();

/// The messages sent so far, "selector arguments" each, in order (only those the fakes
/// record: setters, actions, the scheme task's and the web view's calls).
const std::vector<std::string>& calls();
/// How many recorded calls start with `prefix`.
std::size_t count_calls(const std::string& prefix);

/// A new FakeRecord (an object whose getters answer from its properties).
id record();
/// Sets an object-valued property: what `[object name]` answers.
void set(id object, const std::string& name, id value);
/// Sets an integer- or BOOL-valued property.
void set_int(id object, const std::string& name, long value);
/// The object-valued property `name` of `object` (what a setter stored), nil when unset.
id get(id object, const std::string& name);
long get_int(id object, const std::string& name);

/// A fake NSString / NSURL / NSURLRequest.
id string(const std::string& text);
id url(const std::string& address);
id request(const std::string& address);
/// The text of a fake NSString (or the address of an NSURL), empty for nil.
std::string text(id object);
/// The bytes of a fake NSData.
std::string bytes(id data);
/// The entries of a fake NSDictionary, texts both.
std::map<std::string, std::string> entries(id dictionary);

/// What runModal answers next on an NSAlert / NSOpenPanel (and the text a prompt's field
/// holds after it), and the URLs an open panel returns (the first: a modal save panel's URL).
void script_modal(long answer, std::optional<std::string> field_text = std::nullopt);
void script_open_panel(long answer, std::vector<std::string> urls);

/// The block evaluateJavaScript:completionHandler: was handed last, copied as WebKit does
/// (released by the test), or null.
Block take_script_completion();
/// The block setCookie:completionHandler: was handed last (the test releases it), or null.
Block take_cookie_completion();
/// The block removeDataOfTypes:modifiedSince:completionHandler: was handed last (the test
/// releases it), or null.
Block take_clear_completion();
/// The completion handler of the last sheet an NSAlert began (the test releases it), or null.
Block take_sheet_completion();
/// The handler the last local key monitor was added with (the fakes keep it), or null.
Block key_monitor();

/// A menu's items in order (NSMenu built by the glue).
std::vector<id> menu_items(id menu);

/// The NSOpenPanel or NSSavePanel made last.
id last_panel();

/// The plans the glue made Network.framework proxy configurations for, in order.
const std::vector<WebProxyPlan>& proxy_plans();

}  // namespace zefra::window::cocoa::fake
