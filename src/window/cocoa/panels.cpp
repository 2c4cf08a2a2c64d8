#include "window/cocoa/panels.h"

#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"

namespace zefra::window::cocoa {
namespace {

Owned make_alert(std::string_view title, std::string_view text) {
  Owned alert = make_object(apple::NSAlert);
  send(alert.get(), apple::setMessageText, ns_string(title).get());
  send(alert.get(), apple::setInformativeText, ns_string(text).get());
  return alert;
}

void add_button(id alert, std::string_view title) {
  send(alert, apple::addButtonWithTitle, ns_string(title).get());
}

}  // namespace

void run_alert_panel(std::string_view title, std::string_view message) {
  const Owned alert = make_alert(title, message);
  add_button(alert.get(), "OK");
  send(alert.get(), apple::runModal);
}

bool run_confirm_panel(std::string_view title, std::string_view message) {
  const Owned alert = make_alert(title, message);
  add_button(alert.get(), "OK");
  add_button(alert.get(), "Cancel");
  return send(alert.get(), apple::runModal) == apple::kNSAlertFirstButtonReturn;
}

std::optional<std::string> run_prompt_panel(std::string_view title, std::string_view prompt,
                                            std::string_view default_text) {
  const Owned alert = make_alert(title, prompt);
  add_button(alert.get(), "OK");
  add_button(alert.get(), "Cancel");
  const Owned field(send(send(apple::NSTextField, apple::alloc), apple::initWithFrame,
                         CGRect{{0, 0}, {300, 24}}));
  send(field.get(), apple::setStringValue, ns_string(default_text).get());
  send(alert.get(), apple::setAccessoryView, field.get());
  if (send(alert.get(), apple::runModal) != apple::kNSAlertFirstButtonReturn) return std::nullopt;
  return to_string(send(field.get(), apple::stringValue));
}

id run_open_panel(bool multiple, bool directories) {
  id panel = send(apple::NSOpenPanel, apple::openPanel);
  send(panel, apple::setCanChooseFiles, BOOL{true});
  send(panel, apple::setCanChooseDirectories, static_cast<BOOL>(directories));
  send(panel, apple::setAllowsMultipleSelection, static_cast<BOOL>(multiple));
  if (send(panel, apple::runModal) != apple::kNSModalResponseOK) return nil;
  return send(panel, apple::URLs);
}

void show_sheet(id window, std::string_view title, std::string_view text, bool error,
                std::string_view button, std::function<void()> closed) {
  const Owned alert = make_alert(title, text);
  if (error) send(alert.get(), apple::setAlertStyle, apple::kNSAlertStyleCritical);
  add_button(alert.get(), button);
  if (window == nil) {
    send(alert.get(), apple::runModal);
    if (closed) closed();
    return;
  }
  // The sheet keeps the alert and the block until the user answers; both references taken
  // here are dropped right away.
  Block done = make_block<void(NSInteger)>([closed = std::move(closed)](NSInteger) {
    if (closed) closed();
  });
  send(alert.get(), apple::beginSheetModalForWindow_completionHandler, window, done);
  release_block(done);
}

bool copy_to_pasteboard(std::string_view text) {
  id pasteboard = send(apple::NSPasteboard, apple::generalPasteboard);
  if (pasteboard == nil) return false;
  send(pasteboard, apple::clearContents);
  // NSPasteboardTypeString is "public.utf8-plain-text"; the constant's value is documented
  // and stable, so the string stands in for the AppKit symbol.
  return send(pasteboard, apple::setString_forType, ns_string(text).get(),
              ns_string("public.utf8-plain-text").get());
}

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
