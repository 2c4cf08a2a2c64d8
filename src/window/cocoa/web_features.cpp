// The web view's features beyond navigation on macOS (web_features.h), and the backend's
// primitives for them.

#include "window/cocoa/web_features.h"

#include <optional>
#include <utility>
#include <vector>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/cocoa_backend.h"
#include "window/cocoa/panels.h"
#include "window/cocoa/web_delegate.h"

namespace zefra::window::cocoa {
namespace {

std::vector<Permission> capture_kinds(NSInteger type) {
  switch (type) {
    case apple::kWKMediaCaptureTypeCamera:
      return {Permission::Camera};
    case apple::kWKMediaCaptureTypeMicrophone:
      return {Permission::Microphone};
    case apple::kWKMediaCaptureTypeCameraAndMicrophone:
      return {Permission::Microphone, Permission::Camera};
    default:
      return {};  // a kind this code does not know: refused
  }
}

void request_media_capture(id self, SEL, id /*web_view*/, id origin, id /*frame*/,
                           NSInteger type, Block decision) {
  WebDelegateState* state = web_delegate_state(self);
  if (state == nullptr) {
    call_block<void, NSInteger>(decision, apple::kWKPermissionDecisionDeny);
    return;
  }
  // The answer may come after a question: the handler is kept until then.
  Block kept = retain_block(decision);
  state->events->on_permission_request(
      state->label, origin_text(origin) + "/", capture_kinds(type), [kept](bool allowed) {
        call_block<void, NSInteger>(kept, allowed ? apple::kWKPermissionDecisionGrant
                                                  : apple::kWKPermissionDecisionDeny);
        release_block(kept);
      });
}

}  // namespace

void configure_web_features(id configuration, const WindowSpec&) {
  // requestFullscreen() does nothing in WKWebView without it.
  send(send(configuration, apple::preferences), apple::setElementFullscreenEnabled, BOOL{true});
}

void configure_web_view(id web_view, const WindowSpec& ws) {
  send(web_view, apple::setInspectable, static_cast<BOOL>(ws.inspector));
}

void add_web_feature_methods(ClassBuilder& builder) {
  builder.add_method(
      apple::webView_requestMediaCapturePermissionForOrigin_initiatedByFrame_type_decisionHandler,
      &request_media_capture);
}

void CocoaBackend::show_inspector(std::string_view) {
  // Nothing to show from here: WKWebView's inspector opens from Safari's Develop menu.
}

void CocoaBackend::ask_permission(std::string_view, const PermissionQuestion& question,
                                  std::function<void(std::optional<bool>)> answer) {
  // The same modal question a page's confirm() gets: OK allows, Cancel refuses.
  answer(run_confirm_panel(question.title, question.text));
}

}  // namespace zefra::window::cocoa
