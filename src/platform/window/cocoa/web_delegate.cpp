#include "platform/window/cocoa/web_delegate.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/window/app_origin.h"
#include "platform/window/cocoa/apple_api.h"
#include "platform/window/cocoa/blocks.h"
#include "platform/window/cocoa/panels.h"

namespace zefra::platform::cocoa {
namespace {

constexpr const char* kClassName = "ZefraWebViewDelegate";

WebDelegateState* state_of(id self) { return static_cast<WebDelegateState*>(owner_of(self)); }

/// The address a request (NSURLRequest) goes to.
std::string request_uri(id request) { return url_text(send(request, apple::URL)); }

/// The page API answers only the main frame of a page of the app's own origin. WebKit gives
/// the handler to every frame of every document the view shows, so this is checked on every
/// message before anything else sees it.
bool from_app_origin(const MessageSender& sender) {
  return sender.main_frame && sender.origin == std::string(web::kAppScheme) + "://app";
}

// ---- WKURLSchemeHandler --------------------------------------------------------------------

void start_scheme_task(id self, SEL, id /*web_view*/, id task) {
  WebDelegateState* state = state_of(self);
  if (state == nullptr) return;
  const std::string uri = request_uri(send(task, apple::request));
  const SchemeAnswer answer = state->events->scheme_request(uri);
  // An HTTP response even for the custom scheme: it carries the status (a 404 for an unknown
  // page) and the content type the launcher's files need.
  const Owned type_key = ns_string("Content-Type");
  const Owned type_value = ns_string(answer.mime_type);
  const Owned length_key = ns_string("Content-Length");
  const Owned length_value = ns_string(std::to_string(answer.body.size()));
  const id keys[] = {type_key.get(), length_key.get()};
  const id values[] = {type_value.get(), length_value.get()};
  id headers = send(apple::NSDictionary, apple::dictionaryWithObjects_forKeys_count, values, keys,
                    NSUInteger{2});
  id url = send(send(task, apple::request), apple::URL);
  const Owned version = ns_string("HTTP/1.1");
  const Owned response(send(send(apple::NSHTTPURLResponse, apple::alloc),
                            apple::initWithURL_statusCode_HTTPVersion_headerFields, url,
                            NSInteger{answer.status}, version.get(), headers));
  send(task, apple::didReceiveResponse, response.get());
  if (!answer.body.empty()) {
    send(task, apple::didReceiveData,
         send(apple::NSData, apple::dataWithBytes_length,
              static_cast<const void*>(answer.body.data()), answer.body.size()));
  }
  send(task, apple::didFinish);
}

// Every task is answered before start returns, so there is never one left to stop.
void stop_scheme_task(id, SEL, id, id) {}

// ---- WKScriptMessageHandlerWithReply -------------------------------------------------------

/// The reply block WebKit handed over, kept until the core answers (once).
class ReplyBlock {
 public:
  explicit ReplyBlock(Block block) : block_(retain_block(block)) {}
  ~ReplyBlock() { release_block(block_); }
  ReplyBlock(const ReplyBlock&) = delete;
  ReplyBlock& operator=(const ReplyBlock&) = delete;

  void answer(const std::expected<std::string, std::string>& result) {
    if (block_ == nullptr) return;
    if (result) {
      // The JSON text becomes Foundation objects, which WebKit turns into the JavaScript
      // values the page's promise resolves with.
      id data = send(apple::NSData, apple::dataWithBytes_length,
                     static_cast<const void*>(result->data()), result->size());
      id value = send(apple::NSJSONSerialization, apple::JSONObjectWithData_options_error, data,
                      apple::kNSJSONReadingFragmentsAllowed, static_cast<id*>(nullptr));
      call_block<void, id, id>(block_, value, nil);
    } else {
      const Owned message = ns_string(result.error());
      call_block<void, id, id>(block_, nil, message.get());
    }
    release_block(std::exchange(block_, nullptr));
  }

 private:
  Block block_;
};

void receive_script_message(id self, SEL, id /*controller*/, id message, Block reply) {
  auto kept = std::make_shared<ReplyBlock>(reply);
  WebDelegateState* state = state_of(self);
  id frame = send(message, apple::frameInfo);
  MessageSender sender;
  sender.main_frame = send(frame, apple::isMainFrame);
  sender.origin = origin_text(send(frame, apple::securityOrigin));
  id body = send(message, apple::body);
  if (state == nullptr || !from_app_origin(sender) ||
      !send(body, apple::isKindOfClass, class_named(apple::NSString))) {
    kept->answer(std::unexpected(std::string("this page may not use the application's API")));
    return;
  }
  state->events->script_message(to_string(body), sender,
                                [kept](std::expected<std::string, std::string> result) {
                                  kept->answer(result);
                                });
}

// ---- WKNavigationDelegate ------------------------------------------------------------------

NavigationAsk ask_for(id action) {
  NavigationAsk ask;
  ask.uri = request_uri(send(action, apple::request));
  id target = send(action, apple::targetFrame);
  ask.new_window = target == nil;
  ask.main_frame = target == nil || send(target, apple::isMainFrame);
  // WebKit on macOS marks what the user did by the navigation's type: a link activated or a
  // form submitted. A script's location change is "other".
  const NSInteger type = send(action, apple::navigationType);
  ask.user_gesture =
      type == apple::kWKNavigationTypeLinkActivated || type == apple::kWKNavigationTypeFormSubmitted;
  return ask;
}

void load_in(id web_view, std::string_view uri) {
  const Owned url = ns_url(uri);
  if (url) send(web_view, apple::loadRequest, send(apple::NSURLRequest, apple::requestWithURL, url.get()));
}

void decide_navigation_action(id self, SEL, id web_view, id action, Block decision) {
  WebDelegateState* state = state_of(self);
  if (state == nullptr) {
    call_block<void, NSInteger>(decision, apple::kWKNavigationActionPolicyCancel);
    return;
  }
  const NavigationAsk ask = ask_for(action);
  NSInteger policy = apple::kWKNavigationActionPolicyCancel;
  switch (state->events->navigation(ask)) {
    case NavigationAnswer::Allow:
      // A link with a download attribute (a blob: or data: link of the studio among them)
      // becomes a download once the core lets it through.
      policy = send(action, apple::shouldPerformDownload) ? apple::kWKNavigationActionPolicyDownload
                                                          : apple::kWKNavigationActionPolicyAllow;
      break;
    case NavigationAnswer::LoadHere:
      load_in(web_view, ask.uri);
      break;
    case NavigationAnswer::OpenOutside:
      open_with_workspace(ask.uri);
      break;
    case NavigationAnswer::Cancel:
      break;
  }
  call_block<void, NSInteger>(decision, policy);
}

void decide_navigation_response(id, SEL, id, id navigation_response, Block decision) {
  // What the view cannot show (a file the studio serves for saving) is downloaded instead;
  // the address itself was judged when the navigation started.
  const bool showable = send(navigation_response, apple::canShowMIMEType);
  call_block<void, NSInteger>(decision, showable ? apple::kWKNavigationResponsePolicyAllow
                                                 : apple::kWKNavigationResponsePolicyDownload);
}

void did_commit_navigation(id self, SEL, id web_view, id /*navigation*/) {
  if (WebDelegateState* state = state_of(self)) {
    state->events->committed(url_text(send(web_view, apple::URL)));
  }
}

void web_content_process_did_terminate(id self, SEL, id /*web_view*/) {
  if (WebDelegateState* state = state_of(self)) state->events->web_process_gone();
}

void did_become_download(id self, SEL, id, id, id download) {
  // The download reports to this same object (WKDownloadDelegate).
  send(download, apple::setDelegate, self);
}

// ---- WKDownloadDelegate --------------------------------------------------------------------

void decide_download_destination(id self, SEL, id download, id /*response*/, id suggested_name,
                                 Block completion) {
  WebDelegateState* state = state_of(self);
  std::optional<std::filesystem::path> destination;
  if (state != nullptr) {
    destination = state->events->download_destination(
        to_string(suggested_name), request_uri(send(download, apple::originalRequest)));
  }
  if (!destination) {
    call_block<void, id>(completion, nil);
    return;
  }
  state->downloads[download] = *destination;
  const Owned path = ns_string(destination->string());
  call_block<void, id>(completion, send(apple::NSURL, apple::fileURLWithPath_isDirectory,
                                        path.get(), BOOL{false}));
}

void download_did_finish(id self, SEL, id download) {
  WebDelegateState* state = state_of(self);
  if (state == nullptr) return;
  auto it = state->downloads.find(download);
  if (it == state->downloads.end()) return;
  const std::filesystem::path destination = std::move(it->second);
  state->downloads.erase(it);
  state->events->download_finished(destination, std::nullopt);
}

void download_did_fail(id self, SEL, id download, id error, id /*resume_data*/) {
  WebDelegateState* state = state_of(self);
  if (state == nullptr) return;
  auto it = state->downloads.find(download);
  std::filesystem::path destination;
  if (it != state->downloads.end()) {
    destination = std::move(it->second);
    state->downloads.erase(it);
  }
  state->events->download_finished(destination,
                                   to_string(send(error, apple::localizedDescription)));
}

// ---- WKUIDelegate --------------------------------------------------------------------------

id create_web_view(id self, SEL, id web_view, id /*configuration*/, id action, id /*features*/) {
  // The window never opens a second web view: the core either loads the address here or
  // hands it to the default browser.
  WebDelegateState* state = state_of(self);
  if (state == nullptr) return nil;
  NavigationAsk ask = ask_for(action);
  ask.new_window = true;
  switch (state->events->navigation(ask)) {
    case NavigationAnswer::Allow:
    case NavigationAnswer::LoadHere:
      load_in(web_view, ask.uri);
      break;
    case NavigationAnswer::OpenOutside:
      open_with_workspace(ask.uri);
      break;
    case NavigationAnswer::Cancel:
      break;
  }
  return nil;
}

/// The panel's title: the origin of the frame that asked, so a page cannot pass its panel off
/// as the application's.
std::string panel_title(id frame) { return origin_text(send(frame, apple::securityOrigin)); }

void run_alert(id, SEL, id, id message, id frame, Block completion) {
  run_alert_panel(panel_title(frame), to_string(message));
  call_block<void>(completion);
}

void run_confirm(id, SEL, id, id message, id frame, Block completion) {
  const bool ok = run_confirm_panel(panel_title(frame), to_string(message));
  call_block<void, BOOL>(completion, static_cast<BOOL>(ok));
}

void run_prompt(id, SEL, id, id prompt, id default_text, id frame, Block completion) {
  const auto text = run_prompt_panel(panel_title(frame), to_string(prompt), to_string(default_text));
  const Owned answer = text ? ns_string(*text) : Owned();
  call_block<void, id>(completion, answer.get());
}

void run_open_panel_for(id, SEL, id, id parameters, id /*frame*/, Block completion) {
  // Without this a page's <input type="file"> silently does nothing.
  id urls = run_open_panel(send(parameters, apple::allowsMultipleSelection),
                           send(parameters, apple::allowsDirectories));
  call_block<void, id>(completion, urls);
}

Class make_class() {
  ClassBuilder builder(apple::NSObject, kClassName);
  if (!builder.valid()) return Nil;
  builder.add_owner_slot();
  builder.add_method(apple::webView_startURLSchemeTask, &start_scheme_task);
  builder.add_method(apple::webView_stopURLSchemeTask, &stop_scheme_task);
  builder.add_method(apple::userContentController_didReceiveScriptMessage_replyHandler,
                     &receive_script_message);
  builder.add_method(apple::webView_decidePolicyForNavigationAction_decisionHandler,
                     &decide_navigation_action);
  builder.add_method(apple::webView_decidePolicyForNavigationResponse_decisionHandler,
                     &decide_navigation_response);
  builder.add_method(apple::webView_didCommitNavigation, &did_commit_navigation);
  builder.add_method(apple::webViewWebContentProcessDidTerminate, &web_content_process_did_terminate);
  builder.add_method(apple::webView_navigationAction_didBecomeDownload, &did_become_download);
  builder.add_method(apple::webView_navigationResponse_didBecomeDownload, &did_become_download);
  builder.add_method(apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler,
                     &decide_download_destination);
  builder.add_method(apple::downloadDidFinish, &download_did_finish);
  builder.add_method(apple::download_didFailWithError_resumeData, &download_did_fail);
  builder.add_method(apple::webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures,
                     &create_web_view);
  builder.add_method(apple::webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler,
                     &run_alert);
  builder.add_method(apple::webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler,
                     &run_confirm);
  builder.add_method(
      apple::webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler,
      &run_prompt);
  builder.add_method(apple::webView_runOpenPanelWithParameters_initiatedByFrame_completionHandler,
                     &run_open_panel_for);
  for (ProtocolName p : {apple::kWKURLSchemeHandler, apple::kWKScriptMessageHandlerWithReply,
                         apple::kWKNavigationDelegate, apple::kWKUIDelegate,
                         apple::kWKDownloadDelegate}) {
    builder.adopt_protocol(p);
  }
  return builder.finish();
}

}  // namespace

Class web_delegate_class() {
  // Made once; objc_getClass finds it on later calls (and in a process that made it before).
  if (Class existing = objc_getClass(kClassName)) return existing;
  return make_class();
}

std::string origin_text(id security_origin) {
  if (security_origin == nil) return {};
  std::string text = to_string(send(security_origin, apple::protocol)) + "://" +
                     to_string(send(security_origin, apple::host));
  if (const NSInteger port = send(security_origin, apple::port); port > 0) {
    text += ":" + std::to_string(port);
  }
  return text;
}

std::unique_ptr<WebDelegate> WebDelegate::create(WebViewEvents& events) {
  Class cls = web_delegate_class();
  if (cls == Nil) return nullptr;
  std::unique_ptr<WebDelegate> delegate(new WebDelegate());
  delegate->state_ = std::make_unique<WebDelegateState>();
  delegate->state_->events = &events;
  delegate->object_ = Owned(send(send(as_object(cls), apple::alloc), apple::init));
  set_owner(delegate->object_.get(), delegate->state_.get());
  return delegate;
}

WebDelegate::~WebDelegate() {
  if (object_) set_owner(object_.get(), nullptr);
}

}  // namespace zefra::platform::cocoa
