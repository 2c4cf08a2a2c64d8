// The app origin: the custom URI scheme that serves the embedded pages from the configuration.

#include <string>
#include <string_view>

#include "platform/window/gtk/gtk_core.h"
#include "platform/window/app_origin.h"

namespace zefra::platform::gtk {

void GtkCore::register_app_scheme() {
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, std::string(web::kAppScheme).c_str(),
                                         &GtkCore::on_app_scheme_request, this, nullptr);
}

void GtkCore::on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = self->config_.assets.end();
  if (uri && path && web::is_app_origin(uri)) asset = self->config_.assets.find(path);
  if (asset == self->config_.assets.end()) {
    // A plain 404: an error page would be a document of the app origin.
    static constexpr std::string_view kNotFound = "Not Found";
    GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), 404, std::string(kNotFound).c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  const std::string& body = asset->second;
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
  webkit_uri_scheme_response_set_content_type(
      response.get(), std::string(web::mime_type_for(asset->first)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace zefra::platform::gtk
