// The pages in the windows: what each load means for the scripts held for a window, the web
// process ending (the user always gets a way forward: with the studio on show the launcher
// comes back with an error and its retry button, through the shell's hook; with the launcher
// on show it is loaded again; when loading it keeps failing, a native message offers to
// quit), the page API's messages and the app scheme's answers.

#include <exception>
#include <string>

#include "report/shell_messages.h"
#include "window/app_origin.h"
#include "window/page_commands.h"
#include "window/window_core.h"

namespace zefra::window {

void WindowCore::on_load_committed(std::string_view label, std::string_view uri) {
  if (WindowState* w = find(label)) w->app_page_committed = window::is_app_origin(uri);
}

void WindowCore::on_load_finished(std::string_view label) {
  WindowState* w = find(label);
  if (!w) return;
  w->page_losses_in_a_row = 0;
  // Held scripts are for the launcher: a load that ended without one committed (a studio
  // load cut short by the shell's own load of the launcher) does not release them.
  if (w->first_page_loaded || !w->app_page_committed) return;
  w->first_page_loaded = true;
  auto held = w->early_scripts.drain();
  if (held.dropped > 0) {
    report::shell_message(std::to_string(held.dropped) +
                  " batches of page messages were dropped while no page could take them (the "
                  "newest " + std::to_string(held.scripts.size()) + " were kept)");
  }
  for (const auto& script : held.scripts) backend_->evaluate(label, launcher_only(script), nullptr);
  if (w->early_done) std::exchange(w->early_done, nullptr)();
}

void WindowCore::on_page_lost(std::string_view label, PageLoss why) {
  WindowState* w = find(label);
  if (!w) return;
  const char* what = why == PageLoss::OutOfMemory ? "ran out of memory"
                     : why == PageLoss::Stopped   ? "was stopped"
                                                  : "crashed";
  report::shell_message("the web process of window " + w->label + " " + what);
  w->page_fullscreen = false;  // its element went with it
  // A web process that cannot even load the launcher page would otherwise restart forever.
  if (++w->page_losses_in_a_row > kMaxPageLossesInARow) {
    report::shell_message("the window's page cannot be shown; giving up");
    // Once: no page loads after this, so no web process ends again.
    if (w->page_losses_in_a_row == kMaxPageLossesInARow + 1) {
      const std::string detail = builder_.run_summary ? builder_.run_summary() : std::string();
      backend_->show_give_up(label, kGiveUpTitle, kGiveUpText, detail, [this] { request_exit(); });
    }
    return;
  }
  const bool studio_was_showing = studio_showing(label);
  w->first_page_loaded = false;
  w->app_page_committed = false;
  load_own_page(*w, w->home_url);
  if (studio_was_showing && builder_.on_studio_page_gone) {
    builder_.on_studio_page_gone(handle(), w->label);
  }
}

std::expected<std::string, std::string> WindowCore::on_script_message(std::string_view label,
                                                                       const ScriptSender& sender,
                                                                       std::string_view message) {
  WindowState* w = find(label);
  // The message handler is visible to whatever document the view shows, so the sender is
  // judged on every message: the committed document and the sender must both be of the app
  // origin (a navigation away in progress counts as away), and the sender the top frame.
  const bool may_invoke = w && w->api && w->app_page_committed && window::may_use_page_api(sender);
  const AppHandle app = handle();
  std::expected<nlohmann::json, std::string> answer;
  try {
    answer = window::answer_invoke(may_invoke, message,
                                [&](std::string_view command,
                                    const nlohmann::json& args) -> std::optional<nlohmann::json> {
                                  if (!builder_.on_command) return std::nullopt;
                                  return builder_.on_command(app, command, args);
                                });
  } catch (const std::exception& e) {
    answer = std::unexpected(std::string("command failed: ") + e.what());
  }
  if (!answer) return std::unexpected(answer.error());
  return answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

AppResource WindowCore::on_app_request(std::string_view uri, std::string_view path) {
  // A plain 404 for anything else: an error page would be a document of the app origin.
  if (!window::is_app_origin(uri)) return {};
  auto asset = config_.assets.find(std::string(path));
  if (asset == config_.assets.end()) return {};
  return AppResource{true, asset->second, window::mime_type_for(asset->first)};
}

}  // namespace zefra::window
