// The page API: the user script that gives app-origin pages `window.__ZEFRA__.invoke`, and the
// answers to its messages through the application's command handler.

#include <exception>
#include <string>

#include "platform/window/gtk/gtk_core.h"
#include "platform/window/app_origin.h"
#include "platform/window/page_commands.h"

namespace zefra::platform::gtk {

void GtkCore::install_page_api(WindowRecord& rec) {
  // Top frame only, and only documents of the app origin: a page loaded from anywhere
  // else (the studio's loopback address included) never sees the API.
  const std::string allow = std::string(web::kAppOriginPrefix) + "*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      web::page_api_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(rec.content.get(), script);
  webkit_user_script_unref(script);

  const std::string name(web::kMessageHandler);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(rec.content.get(), signal.c_str(), G_CALLBACK(&GtkCore::on_page_message),
                   &rec);
  webkit_user_content_manager_register_script_message_handler_with_reply(rec.content.get(),
                                                                         name.c_str(), nullptr);
}

gboolean GtkCore::on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
  auto* rec = static_cast<WindowRecord*>(data);
  rec->core->answer_page_message(*rec, value, reply);
  return TRUE;
}

void GtkCore::answer_page_message(WindowRecord& rec, JSCValue* value,
                                  WebKitScriptMessageReply* reply) {
  // The message handler is visible to whatever document the view shows, so the sender is
  // judged here on every message: the committed document and the view's current address
  // must both be of the app origin (a navigation away in progress counts as away).
  const char* uri = webkit_web_view_get_uri(rec.view);
  const bool may_invoke = rec.api && rec.app_page_committed && uri && web::is_app_origin(uri);
  std::string message;
  if (may_invoke && jsc_value_is_string(value)) {
    GCharPtr text(jsc_value_to_string(value));
    if (text) message = text.get();
  }
  const AppHandle app = handle();
  std::expected<nlohmann::json, std::string> answer;
  try {
    answer = web::answer_invoke(may_invoke, message,
                                [&](std::string_view command,
                                    const nlohmann::json& args) -> std::optional<nlohmann::json> {
                                  if (!builder_.on_command) return std::nullopt;
                                  return builder_.on_command(app, command, args);
                                });
  } catch (const std::exception& e) {
    answer = std::unexpected(std::string("command failed: ") + e.what());
  }
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    return;
  }
  const std::string json = answer->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  GObjectPtr<JSCValue> result(
      jsc_value_new_from_json(jsc_value_get_context(value), json.c_str()));
  webkit_script_message_reply_return_value(reply, result.get());
}

}  // namespace zefra::platform::gtk
