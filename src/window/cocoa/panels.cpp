#include "window/cocoa/panels.h"

#include <memory>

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
  // Typing goes to the field, not to the OK button.
  send(send(alert.get(), apple::window), apple::setInitialFirstResponder, field.get());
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

void run_save_panel(id window, const std::filesystem::path& folder, std::string_view file_name,
                    std::function<void(std::optional<std::filesystem::path>)> done) {
  // The panel is a window of its own; this reference keeps it until the answer came.
  auto panel = std::make_shared<Owned>(retained(send(apple::NSSavePanel, apple::savePanel)));
  id p = panel->get();
  const Owned folder_path = ns_string(folder.string());
  send(p, apple::setDirectoryURL,
       send(apple::NSURL, apple::fileURLWithPath_isDirectory, folder_path.get(), BOOL{true}));
  send(p, apple::setNameFieldStringValue, ns_string(file_name).get());
  send(p, apple::setCanCreateDirectories, BOOL{true});
  auto answer = [panel, done = std::move(done)](NSInteger response) {
    std::optional<std::filesystem::path> chosen;
    if (response == apple::kNSModalResponseOK) {
      const std::string path = to_string(send(send(panel->get(), apple::URL), apple::path));
      if (!path.empty()) chosen = path;
    }
    if (done) done(std::move(chosen));
  };
  if (window == nil) {
    answer(send(p, apple::runModal));
    return;
  }
  Block block = make_block<void(NSInteger)>(std::move(answer));
  send(p, apple::beginSheetModalForWindow_completionHandler, window, block);
  release_block(block);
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

}  // namespace zefra::window::cocoa
