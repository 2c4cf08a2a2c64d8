#include "window/cocoa/web_process_recovery.h"

#include <string>

#include "window/cocoa/panels.h"

namespace zefra::window::cocoa {

void show_give_up_message(id window, std::string_view title, std::string_view text,
                          std::string_view detail, std::function<void()> quit) {
  std::string body(text);
  if (!detail.empty()) body += "\n\n" + std::string(detail);
  show_sheet(window, title, body, true, "Quit", std::move(quit));
}

}  // namespace zefra::window::cocoa
