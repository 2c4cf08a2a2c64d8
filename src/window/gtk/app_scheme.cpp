// The app scheme: WebKit's requests for the embedded pages, answered with what the core finds.

#include <string>
#include <string_view>

#include "window/gtk/gtk_backend.h"

namespace zefra::window::gtk {

void GtkBackend::on_app_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AppResource resource;
  if (uri && path && self->events_) resource = self->events_->on_app_request(uri, path);
  if (!resource.found) {
    static constexpr std::string_view kNotFound = "Not Found";
    GObjectPtr<GInputStream> empty(g_memory_input_stream_new());
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(empty.get(), 0));
    webkit_uri_scheme_response_set_status(response.get(), 404, std::string(kNotFound).c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
    return;
  }
  GBytes* bytes = g_bytes_new(resource.body.data(), resource.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(resource.body.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(resource.mime).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace zefra::window::gtk
