#include "shell/page_gone.h"

#include "shell/boot_event.h"

namespace zefra {

window::StudioPageGoneHook make_studio_page_gone_hook() {
  return
      [](const window::AppHandle& app, std::string_view) {
        emit_err(app, report::fail(std::string(kStudioPageGoneError)));
      };
}

}  // namespace zefra
