#include "window/cocoa/web_delegate.h"

#include <memory>
#include <string>
#include <utility>

#include "window/cocoa/app_scheme.h"
#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/panels.h"
#include "window/cocoa/web_features.h"

namespace zefra::window::cocoa {
namespace {

constexpr const char* kClassName = "ZefraWebViewDelegate";

WebDelegateState* state_of(id self) { return web_delegate_state(self); }

/// The address a request (NSURLRequest) goes to.
std::string request_uri(id request) { return url_text(send(request, apple::URL)); }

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
      call_block<void, id, id>(block_, value, static_cast<id>(nil));
    } else {
      const Owned message = ns_string(result.error());
      call_block<void, id, id>(block_, static_cast<id>(nil), message.get());
    }
    release_block(std::exchange(block_, nullptr));
  }

 private:
  Block block_;
};

void receive_script_message(id self, SEL, id /*controller*/, id message, Block reply) {
  ReplyBlock kept(reply);
  WebDelegateState* state = state_of(self);
  if (state == nullptr) {
    kept.answer(std::unexpected(std::string("this page may not use the application's API")));
    return;
  }
  id frame = send(message, apple::frameInfo);
  // The sender as WebKit reports it: the frame's document, whether it is the top one, and
  // its security origin. The core judges it.
  const std::string document = request_uri(send(frame, apple::request));
  const ScriptSender sender(document, send(frame, apple::isMainFrame) ? FrameKind::Top : FrameKind::Sub,
                            origin_text(send(frame, apple::securityOrigin)));
  id body = send(message, apple::body);
  const bool text = send(body, apple::isKindOfClass, class_named(apple::NSString));
  kept.answer(state->events->on_script_message(state->label, sender,
                                               text ? to_string(body) : std::string()));
}

// ---- WKNavigationDelegate ------------------------------------------------------------------

/// WebKit on macOS marks what the user did by the navigation's type: a link activated or a
/// form submitted. A script's location change is "other".
bool user_gesture(id action) {
  const NSInteger type = send(action, apple::navigationType);
  return type == apple::kWKNavigationTypeLinkActivated ||
         type == apple::kWKNavigationTypeFormSubmitted;
}

void decide_navigation_action(id self, SEL, id, id action, Block decision) {
  WebDelegateState* state = state_of(self);
  NSInteger policy = apple::kWKNavigationActionPolicyCancel;
  if (state != nullptr) {
    const std::string uri = request_uri(send(action, apple::request));
    if (send(action, apple::targetFrame) == nil) {
      // A link with target=_blank: the core loads it here, hands it outside or refuses it.
      state->events->on_new_window(state->label, uri, user_gesture(action));
    } else if (state->events->on_navigation(state->label, uri, user_gesture(action))) {
      // A link with a download attribute (a blob: or data: link of the studio among them)
      // becomes a download once the core lets it through.
      policy = send(action, apple::shouldPerformDownload) ? apple::kWKNavigationActionPolicyDownload
                                                          : apple::kWKNavigationActionPolicyAllow;
    }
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
    state->events->on_load_committed(state->label, url_text(send(web_view, apple::URL)));
  }
}

void did_finish_navigation(id self, SEL, id, id) {
  if (WebDelegateState* state = state_of(self)) state->events->on_load_finished(state->label);
}

void web_content_process_did_terminate(id self, SEL, id /*web_view*/) {
  // WebKit does not say why; a crash is the likeliest (a memory kill looks the same).
  if (WebDelegateState* state = state_of(self)) {
    state->events->on_page_lost(state->label, PageLoss::Crashed);
  }
}

void did_become_download(id self, SEL, id, id, id download) {
  // The download reports to this same object (WKDownloadDelegate).
  send(download, apple::setDelegate, self);
}

// ---- WKUIDelegate --------------------------------------------------------------------------

id create_web_view(id self, SEL, id, id /*configuration*/, id action, id /*features*/) {
  // The window never opens a second web view: the core loads the address here, hands it to
  // the default browser, or refuses it.
  if (WebDelegateState* state = state_of(self)) {
    state->events->on_new_window(state->label, request_uri(send(action, apple::request)),
                                 user_gesture(action));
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
  add_app_scheme_methods(builder);
  builder.add_method(apple::userContentController_didReceiveScriptMessage_replyHandler,
                     &receive_script_message);
  builder.add_method(apple::webView_decidePolicyForNavigationAction_decisionHandler,
                     &decide_navigation_action);
  builder.add_method(apple::webView_decidePolicyForNavigationResponse_decisionHandler,
                     &decide_navigation_response);
  builder.add_method(apple::webView_didCommitNavigation, &did_commit_navigation);
  builder.add_method(apple::webView_didFinishNavigation, &did_finish_navigation);
  builder.add_method(apple::webViewWebContentProcessDidTerminate, &web_content_process_did_terminate);
  builder.add_method(apple::webView_navigationAction_didBecomeDownload, &did_become_download);
  builder.add_method(apple::webView_navigationResponse_didBecomeDownload, &did_become_download);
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
  add_web_feature_methods(builder);
  for (ProtocolName p : {apple::kWKScriptMessageHandlerWithReply, apple::kWKNavigationDelegate,
                         apple::kWKUIDelegate}) {
    builder.adopt_protocol(p);
  }
  add_download_methods(builder);
  return builder.finish();
}

}  // namespace

WebDelegateState* web_delegate_state(id self) {
  return static_cast<WebDelegateState*>(owner_of(self));
}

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

std::unique_ptr<WebDelegate> WebDelegate::create(WebDelegateState state) {
  Class cls = web_delegate_class();
  if (cls == Nil) return nullptr;
  std::unique_ptr<WebDelegate> delegate(new WebDelegate());
  delegate->state_ = std::make_unique<WebDelegateState>(std::move(state));
  delegate->object_ = Owned(send(send(as_object(cls), apple::alloc), apple::init));
  set_owner(delegate->object_.get(), delegate->state_.get());
  return delegate;
}

WebDelegate::~WebDelegate() {
  if (object_) set_owner(object_.get(), nullptr);
}

}  // namespace zefra::window::cocoa
