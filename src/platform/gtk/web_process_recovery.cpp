// The web process ending: the user always gets a way forward. With the studio on show, the
// launcher comes back with an error and its retry button (through the shell's hook); with the
// launcher on show, it is loaded again.

#include <cstdio>

#include "platform/gtk/gtk_core.h"
#include "platform/web/navigation_policy.h"

namespace zefra::platform::gtk {

void GtkCore::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
  auto* rec = static_cast<WindowRecord*>(data);
  rec->core->recover_page(*rec, reason);
}

void GtkCore::recover_page(WindowRecord& rec, WebKitWebProcessTerminationReason reason) {
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                    : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was stopped"
                                                                       : "crashed";
  std::fprintf(stderr, "the web process of window %s %s\n", rec.label.c_str(), why);
  // A web process that cannot even load the launcher page would otherwise restart forever.
  if (++rec.page_losses_in_a_row > kMaxPageLossesInARow) {
    std::fprintf(stderr, "the window's page cannot be shown; giving up\n");
    return;
  }
  const char* showing = webkit_web_view_get_uri(rec.view);
  const bool studio_showing = showing && web::is_in_origin(showing, studio_origin_);
  rec.first_page_loaded = false;
  rec.app_page_committed = false;
  load_own_page(rec.nav, rec.home_url);
  if (studio_showing && builder_.on_studio_page_gone) {
    builder_.on_studio_page_gone(handle(), rec.label);
  }
}

}  // namespace zefra::platform::gtk
