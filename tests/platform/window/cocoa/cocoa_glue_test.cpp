// The Cocoa window's glue, run against GCC's Objective-C runtime with fake AppKit/WebKit
// classes (fake_cocoa.h): what it sends WebKit and AppKit for each event, and what it reports
// to the window core. Nothing here shows a window.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_cocoa.h"
#include "platform/window/cocoa/app_menu.h"
#include "platform/window/cocoa/apple_api.h"
#include "platform/window/cocoa/blocks.h"
#include "platform/window/cocoa/cocoa_window.h"
#include "platform/window/cocoa/panels.h"
#include "platform/window/cocoa/web_delegate.h"

namespace zefra::platform::cocoa {
namespace {

/// The window core as the glue sees it: records what it is told, answers as scripted.
struct RecordingCore : WebViewEvents {
  SchemeAnswer scheme_answer;
  NavigationAnswer verdict = NavigationAnswer::Cancel;
  std::optional<std::filesystem::path> destination;
  std::optional<std::expected<std::string, std::string>> reply_with;

  std::vector<std::string> scheme_uris;
  std::vector<NavigationAsk> asks;
  std::vector<std::string> commits;
  std::vector<std::pair<std::string, MessageSender>> messages;
  std::vector<std::pair<std::string, std::string>> download_asks;
  std::vector<std::pair<std::filesystem::path, std::optional<std::string>>> downloads_done;
  int gone = 0, closes = 0;
  std::vector<WindowFrame> places;

  SchemeAnswer scheme_request(std::string_view uri) override {
    scheme_uris.emplace_back(uri);
    return scheme_answer;
  }
  NavigationAnswer navigation(const NavigationAsk& ask) override {
    asks.push_back(ask);
    return verdict;
  }
  void committed(std::string_view uri) override { commits.emplace_back(uri); }
  void script_message(std::string_view body, const MessageSender& sender,
                      ScriptReply reply) override {
    messages.emplace_back(std::string(body), sender);
    if (reply_with) reply(*reply_with);
  }
  std::optional<std::filesystem::path> download_destination(std::string_view name,
                                                            std::string_view source) override {
    download_asks.emplace_back(std::string(name), std::string(source));
    return destination;
  }
  void download_finished(const std::filesystem::path& where,
                         std::optional<std::string> error) override {
    downloads_done.emplace_back(where, std::move(error));
  }
  void web_process_gone() override { ++gone; }
  void closed() override { ++closes; }
  void placed(const WindowFrame& frame) override { places.push_back(frame); }
};

class CocoaGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::register_classes();
    fake::reset();
    delegate = WebDelegate::create(core);
    ASSERT_NE(delegate, nullptr);
  }
  void TearDown() override { fake::reset(); }

  id object() const { return delegate->object(); }

  /// A WKFrameInfo of a page of `origin` ("zefra", "app", 0).
  static id frame(const char* protocol, const char* host, long port, bool main) {
    id origin = fake::record();
    fake::set(origin, "protocol", fake::string(protocol));
    fake::set(origin, "host", fake::string(host));
    fake::set_int(origin, "port", port);
    id info = fake::record();
    fake::set(info, "securityOrigin", origin);
    fake::set_int(info, "isMainFrame", main ? 1 : 0);
    return info;
  }

  RecordingCore core;
  std::unique_ptr<WebDelegate> delegate;
};

/// A block of our own, as WebKit's decision and completion handlers are: records its calls.
template <typename... A>
struct HandlerProbe {
  std::vector<std::tuple<A...>> calls;
  Block make() {
    return make_block<A...>([this](A... args) { calls.emplace_back(args...); });
  }
};

TEST_F(CocoaGlue, SchemeHandlerAnswersWithTheCoresBytesAndType) {
  struct Case {
    SchemeAnswer answer;
    bool has_body;
  };
  const Case cases[] = {
      {{200, "text/html", "<!doctype html><title>launcher</title>"}, true},
      {{404, "text/plain", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.status);
    fake::reset();
    core.scheme_answer = c.answer;
    id task = fake::record();
    fake::set(task, "request", fake::request("zefra://app/index.html"));
    send(object(), apple::webView_startURLSchemeTask, nil, task);

    ASSERT_FALSE(core.scheme_uris.empty());
    EXPECT_EQ(core.scheme_uris.back(), "zefra://app/index.html");
    id response = fake::get(task, "didReceiveResponse:");
    ASSERT_NE(response, nil);
    EXPECT_EQ(fake::get_int(response, "statusCode"), c.answer.status);
    const auto headers = fake::entries(fake::get(response, "headers"));
    EXPECT_EQ(headers.at("Content-Type"), c.answer.mime_type);
    EXPECT_EQ(headers.at("Content-Length"), std::to_string(c.answer.body.size()));
    EXPECT_EQ(fake::bytes(fake::get(task, "didReceiveData:")), c.answer.body);
    // Response, then the bytes, then the end: WebKit throws on any other order.
    std::vector<std::string> order;
    for (const auto& call : fake::calls()) {
      if (call.starts_with("didReceive") || call == "didFinish") order.push_back(call.substr(0, 15));
    }
    const std::vector<std::string> expected =
        c.has_body ? std::vector<std::string>{"didReceiveRespo", "didReceiveData:", "didFinish"}
                   : std::vector<std::string>{"didReceiveRespo", "didFinish"};
    EXPECT_EQ(order, expected);
  }
}

TEST_F(CocoaGlue, NavigationDecisionCallsTheBlockWithTheCoresVerdict) {
  struct Case {
    NavigationAnswer verdict;
    bool download_link;
    long policy;
    const char* side_effect;  // the recorded call it leads to, "" for none
  };
  const Case cases[] = {
      {NavigationAnswer::Allow, false, apple::kWKNavigationActionPolicyAllow, ""},
      {NavigationAnswer::Allow, true, apple::kWKNavigationActionPolicyDownload, ""},
      {NavigationAnswer::Cancel, false, apple::kWKNavigationActionPolicyCancel, ""},
      {NavigationAnswer::OpenOutside, false, apple::kWKNavigationActionPolicyCancel,
       "openURL: https://example.org/docs"},
      {NavigationAnswer::LoadHere, false, apple::kWKNavigationActionPolicyCancel,
       "loadRequest: https://example.org/docs"},
  };
  id web_view = send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                     CGRect{}, nil);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    fake::reset();
    core.verdict = c.verdict;
    id action = fake::record();
    fake::set(action, "request", fake::request("https://example.org/docs"));
    fake::set(action, "targetFrame", frame("https", "example.org", 0, true));
    fake::set_int(action, "navigationType", apple::kWKNavigationTypeLinkActivated);
    fake::set_int(action, "shouldPerformDownload", c.download_link);
    HandlerProbe<NSInteger> decision;
    Block block = decision.make();
    send(object(), apple::webView_decidePolicyForNavigationAction_decisionHandler, web_view, action,
         block);
    release_block(block);

    ASSERT_EQ(decision.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(decision.calls[0]), c.policy);
    if (*c.side_effect) {
      EXPECT_EQ(fake::count_calls(c.side_effect), 1u);
    } else {
      EXPECT_EQ(fake::count_calls("openURL:") + fake::count_calls("loadRequest:"), 0u);
    }
  }
  // What the core was asked: the address, a link the user activated, in this window.
  ASSERT_FALSE(core.asks.empty());
  EXPECT_EQ(core.asks.back().uri, "https://example.org/docs");
  EXPECT_TRUE(core.asks.back().user_gesture);
  EXPECT_FALSE(core.asks.back().new_window);
}

TEST_F(CocoaGlue, NavigationAskTellsNewWindowsAndScriptsApart) {
  id action = fake::record();
  fake::set(action, "request", fake::request("http://127.0.0.1:8123/"));
  fake::set_int(action, "navigationType", -1);  // WKNavigationTypeOther: a script's doing
  HandlerProbe<NSInteger> decision;
  Block block = decision.make();
  send(object(), apple::webView_decidePolicyForNavigationAction_decisionHandler, nil, action, block);
  release_block(block);
  ASSERT_EQ(core.asks.size(), 1u);
  EXPECT_TRUE(core.asks[0].new_window);  // no target frame
  EXPECT_FALSE(core.asks[0].user_gesture);

  // window.open: the UI delegate never makes a second view; the core's LoadHere loads here.
  core.verdict = NavigationAnswer::LoadHere;
  id view = send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                 CGRect{}, nil);
  id made = send(object(),
                 apple::webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures,
                 view, nil, action, nil);
  EXPECT_EQ(made, nil);
  EXPECT_TRUE(core.asks.back().new_window);
  EXPECT_EQ(fake::count_calls("loadRequest: http://127.0.0.1:8123/"), 1u);
}

TEST_F(CocoaGlue, UnshowableResponsesBecomeDownloads) {
  for (const bool showable : {true, false}) {
    id response = fake::record();
    fake::set_int(response, "canShowMIMEType", showable);
    HandlerProbe<NSInteger> decision;
    Block block = decision.make();
    send(object(), apple::webView_decidePolicyForNavigationResponse_decisionHandler, nil, response,
         block);
    release_block(block);
    ASSERT_EQ(decision.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(decision.calls[0]), showable ? apple::kWKNavigationResponsePolicyAllow
                                                       : apple::kWKNavigationResponsePolicyDownload);
  }
}

TEST_F(CocoaGlue, PageApiMessagesReachTheCoreOnlyFromTheAppOrigin) {
  struct Case {
    const char* protocol;
    const char* host;
    long port;
    bool main;
    bool reaches_core;
  };
  const Case cases[] = {
      {"zefra", "app", 0, true, true},
      {"http", "127.0.0.1", 8123, true, false},  // the studio page
      {"https", "example.org", 0, true, false},
      {"zefra", "app", 0, false, false},  // a frame inside the launcher
      {"zefra", "app.example", 0, true, false},
  };
  core.reply_with = std::expected<std::string, std::string>(R"({"ok":true})");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + "://" + c.host);
    core.messages.clear();
    id message = fake::record();
    fake::set(message, "frameInfo", frame(c.protocol, c.host, c.port, c.main));
    fake::set(message, "body", fake::string(R"({"cmd":"diagnostics","args":null})"));
    HandlerProbe<id, id> reply;
    Block block = reply.make();
    send(object(), apple::userContentController_didReceiveScriptMessage_replyHandler, nil, message,
         block);
    release_block(block);

    ASSERT_EQ(reply.calls.size(), 1u) << "every message is answered once";
    const auto& [value, error] = reply.calls[0];
    if (c.reaches_core) {
      ASSERT_EQ(core.messages.size(), 1u);
      EXPECT_EQ(core.messages[0].first, R"({"cmd":"diagnostics","args":null})");
      EXPECT_EQ(core.messages[0].second.origin, "zefra://app");
      EXPECT_EQ(fake::text(value), R"(json:{"ok":true})");
      EXPECT_EQ(error, nil);
    } else {
      EXPECT_TRUE(core.messages.empty());
      EXPECT_EQ(value, nil);
      EXPECT_FALSE(fake::text(error).empty());
    }
  }
}

TEST_F(CocoaGlue, AnErrorFromTheCoreRejectsThePagesPromise) {
  core.reply_with = std::unexpected(std::string("command nope not found"));
  id message = fake::record();
  fake::set(message, "frameInfo", frame("zefra", "app", 0, true));
  fake::set(message, "body", fake::string(R"({"cmd":"nope"})"));
  HandlerProbe<id, id> reply;
  Block block = reply.make();
  send(object(), apple::userContentController_didReceiveScriptMessage_replyHandler, nil, message,
       block);
  release_block(block);
  ASSERT_EQ(reply.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(reply.calls[0]), nil);
  EXPECT_EQ(fake::text(std::get<1>(reply.calls[0])), "command nope not found");
}

TEST_F(CocoaGlue, TheCoreMayAnswerAMessageLater) {
  // The reply block outlives the delegate call: the glue keeps its own reference.
  ScriptReply later;
  struct Deferring : RecordingCore {
    ScriptReply* out;
    void script_message(std::string_view, const MessageSender&, ScriptReply reply) override {
      *out = std::move(reply);
    }
  } deferring;
  deferring.out = &later;
  auto own = WebDelegate::create(deferring);
  id message = fake::record();
  fake::set(message, "frameInfo", frame("zefra", "app", 0, true));
  fake::set(message, "body", fake::string("{}"));
  HandlerProbe<id, id> reply;
  Block block = reply.make();
  send(own->object(), apple::userContentController_didReceiveScriptMessage_replyHandler, nil,
       message, block);
  release_block(block);  // WebKit's own reference gone too
  ASSERT_TRUE(later);
  EXPECT_TRUE(reply.calls.empty());
  later(std::expected<std::string, std::string>("1"));
  ASSERT_EQ(reply.calls.size(), 1u);
  EXPECT_EQ(fake::text(std::get<0>(reply.calls[0])), "json:1");
}

TEST_F(CocoaGlue, ContentProcessEndReachesTheCore) {
  send(object(), apple::webViewWebContentProcessDidTerminate, nil);
  EXPECT_EQ(core.gone, 1);
}

TEST_F(CocoaGlue, CommittedDocumentReachesTheCore) {
  id view = send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                 CGRect{}, nil);
  fake::set(view, "URL", fake::url("zefra://app/index.html"));
  send(object(), apple::webView_didCommitNavigation, view, nil);
  EXPECT_EQ(core.commits, std::vector<std::string>{"zefra://app/index.html"});
}

TEST_F(CocoaGlue, DownloadGetsTheCoresDestination) {
  id download = fake::record();
  fake::set(download, "originalRequest", fake::request("blob:http://127.0.0.1:8123/5f1c"));
  // The download is made to report to the same delegate.
  send(object(), apple::webView_navigationAction_didBecomeDownload, nil, nil, download);
  EXPECT_EQ(fake::get(download, "setDelegate:"), object());

  core.destination = "/Users/me/Downloads/scenes (2).csv";
  HandlerProbe<id> where;
  Block block = where.make();
  send(object(),
       apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler,
       download, nil, fake::string("scenes.csv"), block);
  release_block(block);
  ASSERT_EQ(core.download_asks.size(), 1u);
  EXPECT_EQ(core.download_asks[0].first, "scenes.csv");
  EXPECT_EQ(core.download_asks[0].second, "blob:http://127.0.0.1:8123/5f1c");
  ASSERT_EQ(where.calls.size(), 1u);
  EXPECT_EQ(fake::text(std::get<0>(where.calls[0])), "file:///Users/me/Downloads/scenes (2).csv");

  send(object(), apple::downloadDidFinish, download);
  ASSERT_EQ(core.downloads_done.size(), 1u);
  EXPECT_EQ(core.downloads_done[0].first, "/Users/me/Downloads/scenes (2).csv");
  EXPECT_FALSE(core.downloads_done[0].second);
}

TEST_F(CocoaGlue, DownloadTheCoreRefusesIsCancelledAndAFailureIsReported) {
  id download = fake::record();
  core.destination.reset();
  HandlerProbe<id> where;
  Block block = where.make();
  send(object(),
       apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler,
       download, nil, fake::string("x.bin"), block);
  release_block(block);
  ASSERT_EQ(where.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(where.calls[0]), nil);  // nil cancels the download

  core.destination = "/tmp/y.bin";
  id second = fake::record();
  block = where.make();
  send(object(),
       apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler, second,
       nil, fake::string("y.bin"), block);
  release_block(block);
  id error = fake::record();
  fake::set(error, "localizedDescription", fake::string("The network connection was lost."));
  send(object(), apple::download_didFailWithError_resumeData, second, error, nil);
  ASSERT_EQ(core.downloads_done.size(), 1u);
  EXPECT_EQ(core.downloads_done[0].first, "/tmp/y.bin");
  EXPECT_EQ(core.downloads_done[0].second, "The network connection was lost.");
}

TEST_F(CocoaGlue, CallbacksAfterTheDelegateIsGoneDoNothing) {
  id obj = object();
  delegate.reset();
  HandlerProbe<NSInteger> decision;
  Block block = decision.make();
  id action = fake::record();
  fake::set(action, "request", fake::request("https://example.org/"));
  send(obj, apple::webView_decidePolicyForNavigationAction_decisionHandler, nil, action, block);
  release_block(block);
  send(obj, apple::webViewWebContentProcessDidTerminate, nil);
  EXPECT_TRUE(core.asks.empty());
  EXPECT_EQ(core.gone, 0);
  ASSERT_EQ(decision.calls.size(), 1u);  // WebKit still gets its answer: cancel
  EXPECT_EQ(std::get<0>(decision.calls[0]), apple::kWKNavigationActionPolicyCancel);
}

TEST_F(CocoaGlue, JavaScriptPanelsAnswerWithTheUsersChoice) {
  id launcher = frame("zefra", "app", 0, true);
  HandlerProbe<> alerted;
  Block block = alerted.make();
  send(object(), apple::webView_runJavaScriptAlertPanelWithMessage_initiatedByFrame_completionHandler,
       nil, fake::string("Saved"), launcher, block);
  release_block(block);
  EXPECT_EQ(alerted.calls.size(), 1u);
  // The panel names the page's origin, so a page cannot pass it off as the app's own.
  EXPECT_EQ(fake::count_calls("setMessageText: zefra://app"), 1u);

  for (const auto& [answer, ok] : {std::pair{1000L, true}, std::pair{1001L, false}}) {
    fake::script_modal(answer);
    HandlerProbe<BOOL> confirmed;
    block = confirmed.make();
    send(object(),
         apple::webView_runJavaScriptConfirmPanelWithMessage_initiatedByFrame_completionHandler,
         nil, fake::string("Delete?"), launcher, block);
    release_block(block);
    ASSERT_EQ(confirmed.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(confirmed.calls[0]) != 0, ok);
  }

  fake::script_modal(1000, "clip-07");
  HandlerProbe<id> prompted;
  block = prompted.make();
  send(object(),
       apple::webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler,
       nil, fake::string("Name?"), fake::string("clip"), launcher, block);
  release_block(block);
  ASSERT_EQ(prompted.calls.size(), 1u);
  EXPECT_EQ(fake::text(std::get<0>(prompted.calls[0])), "clip-07");

  fake::script_modal(1001, "ignored");
  block = prompted.make();
  send(object(),
       apple::webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler,
       nil, fake::string("Name?"), fake::string("clip"), launcher, block);
  release_block(block);
  ASSERT_EQ(prompted.calls.size(), 2u);
  EXPECT_EQ(std::get<0>(prompted.calls[1]), nil);  // cancelled
}

TEST_F(CocoaGlue, FileInputOpensThePanelAndPassesTheChosenFiles) {
  id parameters = fake::record();
  fake::set_int(parameters, "allowsMultipleSelection", 1);
  for (const auto& [answer, chosen] : {std::pair{1L, true}, std::pair{0L, false}}) {
    fake::reset();
    fake::script_open_panel(answer, {"file:///Users/me/a.mp4", "file:///Users/me/b.mp4"});
    HandlerProbe<id> done;
    Block block = done.make();
    send(object(), apple::webView_runOpenPanelWithParameters_initiatedByFrame_completionHandler,
         nil, parameters, nil, block);
    release_block(block);
    EXPECT_EQ(fake::count_calls("setAllowsMultipleSelection: YES"), 1u);
    ASSERT_EQ(done.calls.size(), 1u);
    id urls = std::get<0>(done.calls[0]);
    if (chosen) {
      ASSERT_NE(urls, nil);
      EXPECT_EQ(send(urls, apple::count), 2u);
      EXPECT_EQ(fake::text(send(urls, apple::objectAtIndex, NSUInteger{1})),
                "file:///Users/me/b.mp4");
    } else {
      EXPECT_EQ(urls, nil);
    }
  }
}

TEST(CocoaMenu, CarriesTheStandardSelectors) {
  fake::register_classes();
  fake::reset();
  id app = send(apple::NSApplication, apple::sharedApplication);
  const Owned bar = install_main_menu(app, "Vantle Studio");
  EXPECT_EQ(fake::get(app, "setMainMenu:"), bar.get());

  struct Expected {
    const char* title;
    const char* action;
    const char* key;
    NSUInteger modifiers;  // 0: AppKit's default (Command)
  };
  const std::vector<std::vector<Expected>> menus = {
      {{"About Vantle Studio", "orderFrontStandardAboutPanel:", "", 0},
       {"Hide Vantle Studio", "hide:", "h", 0},
       {"Hide Others", "hideOtherApplications:", "h",
        apple::kNSEventModifierFlagCommand | apple::kNSEventModifierFlagOption},
       {"Show All", "unhideAllApplications:", "", 0},
       {"Quit Vantle Studio", "terminate:", "q", 0}},
      {{"Undo", "undo:", "z", 0},
       {"Redo", "redo:", "z", apple::kNSEventModifierFlagCommand | apple::kNSEventModifierFlagShift},
       {"Cut", "cut:", "x", 0},
       {"Copy", "copy:", "c", 0},
       {"Paste", "paste:", "v", 0},
       {"Select All", "selectAll:", "a", 0}},
      {{"Minimize", "performMiniaturize:", "m", 0},
       {"Zoom", "performZoom:", "", 0},
       {"Enter Full Screen", "toggleFullScreen:", "f",
        apple::kNSEventModifierFlagCommand | apple::kNSEventModifierFlagControl}},
  };
  const std::vector<id> tops = fake::menu_items(bar.get());
  ASSERT_EQ(tops.size(), menus.size());
  for (std::size_t m = 0; m < menus.size(); ++m) {
    id submenu = fake::get(tops[m], "setSubmenu:");
    ASSERT_NE(submenu, nil);
    std::vector<id> items;
    for (id item : fake::menu_items(submenu)) {
      if (fake::get_int(item, "separator") == 0) items.push_back(item);
    }
    ASSERT_EQ(items.size(), menus[m].size()) << "menu " << m;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Expected& e = menus[m][i];
      SCOPED_TRACE(e.title);
      EXPECT_EQ(fake::text(items[i]), e.title);
      EXPECT_STREQ(sel_getName(reinterpret_cast<SEL>(fake::get_int(items[i], "action"))), e.action);
      EXPECT_EQ(fake::text(fake::get(items[i], "keyEquivalent")), e.key);
      EXPECT_EQ(static_cast<NSUInteger>(fake::get_int(items[i], "setKeyEquivalentModifierMask:")),
                e.modifiers);
    }
  }
  // The Window menu is AppKit's windows menu (it lists the open windows there).
  EXPECT_EQ(fake::get(app, "setWindowsMenu:"), fake::get(tops[2], "setSubmenu:"));
}

TEST(CocoaWindowTest, WiresTheWebViewToTheCore) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  WindowSpec spec;
  spec.title = "Vantle Studio";
  spec.width = 1100;
  spec.height = 720;
  spec.min_width = 800;
  spec.min_height = 560;
  spec.app_scheme = "zefra";
  spec.message_handler = "zefra";
  spec.page_api_script = "window.__ZEFRA__ = 1;";
  auto made = CocoaWindow::create(spec, core);
  ASSERT_TRUE(made) << made.error();
  CocoaWindow& w = **made;

  EXPECT_EQ(fake::count_calls("setContentMinSize: 800x560"), 1u);
  EXPECT_EQ(fake::count_calls("center"), 1u);  // no remembered place
  EXPECT_EQ(fake::count_calls("setTitle: Vantle Studio"), 1u);
  id config = fake::get(w.web_view(), "configuration");
  EXPECT_EQ(fake::text(fake::get(config, "setURLSchemeHandler:forURLScheme:#2")), "zefra");
  id handler = fake::get(config, "setURLSchemeHandler:forURLScheme:");
  EXPECT_EQ(fake::get(w.web_view(), "setNavigationDelegate:"), handler);
  EXPECT_EQ(fake::get(w.web_view(), "setUIDelegate:"), handler);
  id controller = send(config, apple::userContentController);
  EXPECT_EQ(fake::get(controller, "handler"), handler);
  id script = fake::get(controller, "addUserScript:");
  EXPECT_EQ(fake::get_int(script, "forMainFrameOnly"), 1);
  EXPECT_EQ(fake::get_int(script, "injectionTime"), apple::kWKUserScriptInjectionTimeAtDocumentStart);
  EXPECT_EQ(fake::text(script),
            "if (window.location.origin === \"zefra://app\") {\nwindow.__ZEFRA__ = 1;\n}\n");

  // The window's own delegate reports a close and a new place.
  id window_delegate = fake::get(w.window(), "setDelegate:");
  ASSERT_NE(window_delegate, nil);
  send(window_delegate, apple::windowWillClose, nil);
  EXPECT_EQ(core.closes, 1);
  send(w.window(), apple::setFrame_display, CGRect{{40, 60}, {1200, 800}}, BOOL{true});
  id note = fake::record();
  fake::set(note, "object", w.window());
  send(window_delegate, apple::windowDidMove, note);
  ASSERT_EQ(core.places.size(), 1u);
  EXPECT_EQ(core.places[0].x, 40);
  EXPECT_EQ(core.places[0].width, 1200);

  w.load_uri("zefra://app/index.html");
  EXPECT_EQ(fake::count_calls("loadRequest: zefra://app/index.html"), 1u);
}

TEST(CocoaWindowTest, RemembersThePlaceAndReportsScriptErrors) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  WindowSpec spec;
  spec.app_scheme = "zefra";
  spec.place = WindowFrame{100, 200, 900, 600};
  auto made = CocoaWindow::create(spec, core);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fake::count_calls("center"), 0u);
  EXPECT_EQ(fake::count_calls("setFrame:display: 100,200"), 1u);

  // Our own block: WebKit copies it, the glue drops its reference, the callable lives on
  // until WebKit's last release, and runs once.
  std::optional<std::string> reported;
  int runs = 0;
  (*made)->evaluate_script("boom()", [&](std::optional<std::string> error) {
    ++runs;
    reported = std::move(error);
  });
  Block kept = fake::take_script_completion();
  ASSERT_NE(kept, nullptr);
  id error = fake::record();
  fake::set(error, "localizedDescription", fake::string("ReferenceError: boom"));
  call_block<void, id, id>(kept, nil, error);
  release_block(kept);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(reported, "ReferenceError: boom");
}

TEST(CocoaBlocks, HeapBlockLivesUntilTheLastReleaseAndIsDestroyedThen) {
  static int alive = 0;
  struct Counted {
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    Counted(Counted&&) noexcept { ++alive; }
    ~Counted() { --alive; }
  };
  int calls = 0;
  {
    Block block = make_block<int>([c = Counted(), &calls](int n) { calls += n; });
    EXPECT_EQ(alive, 1);
    Block copy = retain_block(block);  // a framework keeping it
    EXPECT_EQ(copy, block) << "a heap block is not moved by a copy";
    release_block(block);  // the maker's reference
    EXPECT_EQ(alive, 1);
    call_block<void, int>(copy, 3);
    EXPECT_EQ(calls, 3);
    release_block(copy);
  }
  EXPECT_EQ(alive, 0);
}

TEST(CocoaClasses, EveryClassTheGlueUsesIsCheckedAtStart) {
  fake::register_classes();
  // The fakes stand in for every class the glue names; a name nothing provides is reported.
  EXPECT_EQ(missing_classes(apple::kAllClasses), std::vector<std::string>{});
  const ClassName with_unknown[] = {apple::NSWindow, ClassName{"NSNoSuchWindow"}};
  EXPECT_EQ(missing_classes(with_unknown), std::vector<std::string>{"NSNoSuchWindow"});
}

TEST(CocoaDesktop, PasteboardAndWorkspaceGetTheText) {
  fake::register_classes();
  fake::reset();
  EXPECT_TRUE(copy_to_pasteboard("report text"));
  EXPECT_EQ(fake::calls(), (std::vector<std::string>{"clearContents",
                                                     "setString:forType: report text public.utf8-plain-text"}));
  EXPECT_TRUE(open_with_workspace("https://example.org/help"));
  EXPECT_EQ(fake::calls().back(), "openURL: https://example.org/help");
  EXPECT_FALSE(open_with_workspace(""));  // NSURL gives nothing for it
  EXPECT_EQ(folder_url("/Users/me/Library/Logs/x"), "file:///Users/me/Library/Logs/x");
}

}  // namespace
}  // namespace zefra::platform::cocoa
