#include "window/cocoa/app_scheme.h"

#include <string>
#include <string_view>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/foundation.h"
#include "window/cocoa/web_delegate.h"

namespace zefra::window::cocoa {
namespace {

void start_scheme_task(id self, SEL, id /*web_view*/, id task) {
  WebDelegateState* state = web_delegate_state(self);
  if (state == nullptr) return;
  id url = send(send(task, apple::request), apple::URL);
  const AppResource answer =
      state->events->on_app_request(url_text(url), to_string(send(url, apple::path)));
  const std::string_view body = answer.found ? answer.body : std::string_view();
  // An HTTP response even for the custom scheme: it carries the status (a plain 404 for an
  // unknown page) and the content type the launcher's files need.
  const Owned type_key = ns_string("Content-Type");
  const Owned type_value = ns_string(answer.found ? answer.mime : std::string_view("text/plain"));
  const Owned length_key = ns_string("Content-Length");
  const Owned length_value = ns_string(std::to_string(body.size()));
  const id keys[] = {type_key.get(), length_key.get()};
  const id values[] = {type_value.get(), length_value.get()};
  id headers = send(apple::NSDictionary, apple::dictionaryWithObjects_forKeys_count, values, keys,
                    NSUInteger{2});
  const Owned version = ns_string("HTTP/1.1");
  const Owned response(send(send(apple::NSHTTPURLResponse, apple::alloc),
                            apple::initWithURL_statusCode_HTTPVersion_headerFields, url,
                            NSInteger{answer.found ? 200 : 404}, version.get(), headers));
  send(task, apple::didReceiveResponse, response.get());
  if (!body.empty()) {
    send(task, apple::didReceiveData,
         send(apple::NSData, apple::dataWithBytes_length, static_cast<const void*>(body.data()),
              body.size()));
  }
  send(task, apple::didFinish);
}

// Every task is answered before start returns, so there is never one left to stop.
void stop_scheme_task(id, SEL, id, id) {}

}  // namespace

void add_app_scheme_methods(ClassBuilder& builder) {
  builder.add_method(apple::webView_startURLSchemeTask, &start_scheme_task);
  builder.add_method(apple::webView_stopURLSchemeTask, &stop_scheme_task);
  builder.adopt_protocol(apple::kWKURLSchemeHandler);
}

}  // namespace zefra::window::cocoa
