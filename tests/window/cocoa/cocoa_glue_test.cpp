// The Cocoa window's glue, run against GCC's Objective-C runtime with fake AppKit/WebKit
// classes (fake_cocoa.h): what it sends WebKit and AppKit for each event, and what it reports
// to the window core. Nothing here shows a window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake_cocoa.h"
#include "window/cocoa/app_menu.h"
#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/cocoa_backend.h"
#include "window/cocoa/cocoa_window.h"
#include "window/cocoa/downloads.h"
#include "window/cocoa/key_bindings.h"
#include "window/cocoa/open_folder.h"
#include "window/cocoa/panels.h"
#include "window/cocoa/present_window.h"
#include "window/cocoa/web_delegate.h"
#include "window/cocoa/web_proxy.h"
#include "window/cocoa/website_data.h"

namespace zefra::window::cocoa {
namespace {

namespace fs = std::filesystem;

/// The window core as the glue sees it: records what it is told, answers as scripted.
struct RecordingCore : WindowEvents {
  std::string resource_body = "<!doctype html><title>launcher</title>";
  AppResource resource{true, "", "text/html"};
  bool allow = false;
  bool take_keys = false;
  SaveOffer offer;
  Notice notice{"Download finished", "Saved.", false};
  std::expected<std::string, std::string> reply = std::string(R"({"ok":true})");

  std::vector<std::pair<std::string, std::string>> requests;  // uri, path
  struct Nav {
    std::string label, uri;
    bool gesture;
  };
  std::vector<Nav> navigations, new_windows;
  std::vector<std::string> commits;
  int finished = 0;
  struct Message {
    std::string document;
    FrameKind frame;
    std::optional<std::string> origin;
    std::string text;
  };
  std::vector<Message> messages;
  int quits = 0;
  std::vector<std::string> download_names;
  std::vector<std::filesystem::path> download_folders;
  std::vector<std::expected<std::filesystem::path, std::string>> downloads_ended;
  std::vector<PageLoss> losses;
  std::vector<window::KeyPress> keys;
  std::vector<Rect> moves;
  std::vector<std::pair<bool, bool>> states;
  std::vector<std::string> closed;

  void on_load_committed(std::string_view, std::string_view uri) override {
    commits.emplace_back(uri);
  }
  void on_load_finished(std::string_view) override { ++finished; }
  bool on_navigation(std::string_view label, std::string_view uri, bool gesture) override {
    navigations.push_back({std::string(label), std::string(uri), gesture});
    return allow;
  }
  void on_new_window(std::string_view label, std::string_view uri, bool gesture) override {
    new_windows.push_back({std::string(label), std::string(uri), gesture});
  }
  void on_page_lost(std::string_view, PageLoss why) override { losses.push_back(why); }
  std::expected<std::string, std::string> on_script_message(std::string_view,
                                                            const ScriptSender& sender,
                                                            std::string_view message) override {
    messages.push_back(
        {std::string(sender.document), sender.frame, sender.origin, std::string(message)});
    return reply;
  }
  void on_quit_requested() override { ++quits; }
  AppResource on_app_request(std::string_view uri, std::string_view path) override {
    requests.emplace_back(std::string(uri), std::string(path));
    AppResource r = resource;
    if (r.found) r.body = resource_body;
    return r;
  }
  bool on_key(std::string_view, window::KeyPress press) override {
    keys.push_back(press);
    return take_keys;
  }
  SaveOffer on_download(std::string_view, std::string_view suggested,
                        const std::filesystem::path& downloads,
                        const std::filesystem::path&) override {
    download_names.emplace_back(suggested);
    download_folders.push_back(downloads);
    return offer;
  }
  Notice on_download_ended(std::string_view,
                           const std::expected<std::filesystem::path, std::string>& where) override {
    downloads_ended.push_back(where);
    return notice;
  }
  void on_window_moved(std::string_view, Rect now) override { moves.push_back(now); }
  void on_window_state(std::string_view, bool maximized, bool set_aside) override {
    states.emplace_back(maximized, set_aside);
  }
  void on_window_closed(std::string_view label) override { closed.emplace_back(label); }
  bool on_page_fullscreen(std::string_view, bool entering) override {
    fullscreen.push_back(entering);
    return true;
  }
  void on_permission_request(std::string_view, std::string_view requester,
                             std::vector<Permission> asked,
                             std::function<void(bool)> answer) override {
    permission_requests.emplace_back(std::string(requester), std::move(asked));
    answer(allow_permissions);
  }
  std::vector<bool> fullscreen;
  std::vector<std::pair<std::string, std::vector<Permission>>> permission_requests;
  bool allow_permissions = false;
};

class CocoaGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::register_classes();
    fake::reset();
    WebDelegateState state;
    state.events = &core;
    state.label = "main";
    state.downloads_folder = "/Users/me/Downloads";
    state.home_folder = "/Users/me";
    delegate = WebDelegate::create(std::move(state));
    ASSERT_NE(delegate, nullptr);
  }
  void TearDown() override { fake::reset(); }

  id object() const { return delegate->object(); }

  /// A WKFrameInfo of a document at `address` whose security origin is protocol://host:port.
  static id frame(const char* protocol, const char* host, long port, bool main,
                  const std::string& address) {
    id origin = fake::record();
    fake::set(origin, "protocol", fake::string(protocol));
    fake::set(origin, "host", fake::string(host));
    fake::set_int(origin, "port", port);
    id info = fake::record();
    fake::set(info, "securityOrigin", origin);
    fake::set(info, "request", fake::request(address));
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
    return make_block<void(A...)>([this](A... args) { calls.emplace_back(args...); });
  }
};

TEST_F(CocoaGlue, SchemeHandlerAnswersWithTheCoresBytesAndType) {
  struct Case {
    bool found;
    int status;
    const char* mime;
    bool has_body;
  };
  const Case cases[] = {{true, 200, "text/html", true}, {false, 404, "text/plain", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    fake::reset();
    core.resource.found = c.found;
    id task = fake::record();
    fake::set(task, "request", fake::request("zefra://app/index.html"));
    send(object(), apple::webView_startURLSchemeTask, nil, task);

    ASSERT_FALSE(core.requests.empty());
    EXPECT_EQ(core.requests.back(),
              (std::pair<std::string, std::string>("zefra://app/index.html", "/index.html")));
    id response = fake::get(task, "didReceiveResponse:");
    ASSERT_NE(response, nil);
    EXPECT_EQ(fake::get_int(response, "statusCode"), c.status);
    const std::string body = c.has_body ? core.resource_body : "";
    const auto headers = fake::entries(fake::get(response, "headers"));
    EXPECT_EQ(headers.at("Content-Type"), c.mime);
    EXPECT_EQ(headers.at("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(fake::bytes(fake::get(task, "didReceiveData:")), body);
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
    bool allowed;
    bool download_link;
    long policy;
  };
  const Case cases[] = {
      {true, false, apple::kWKNavigationActionPolicyAllow},
      {true, true, apple::kWKNavigationActionPolicyDownload},
      {false, false, apple::kWKNavigationActionPolicyCancel},
      {false, true, apple::kWKNavigationActionPolicyCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowed) + std::to_string(c.download_link));
    core.allow = c.allowed;
    id action = fake::record();
    fake::set(action, "request", fake::request("https://example.org/docs"));
    fake::set(action, "targetFrame", frame("https", "example.org", 0, true, "https://example.org/"));
    fake::set_int(action, "navigationType", apple::kWKNavigationTypeLinkActivated);
    fake::set_int(action, "shouldPerformDownload", c.download_link);
    HandlerProbe<NSInteger> decision;
    Block block = decision.make();
    send(object(), apple::webView_decidePolicyForNavigationAction_decisionHandler, nil, action,
         block);
    release_block(block);

    ASSERT_EQ(decision.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(decision.calls[0]), c.policy);
  }
  // What the core was asked: the window, the address, a link the user activated.
  ASSERT_EQ(core.navigations.size(), 4u);
  EXPECT_EQ(core.navigations.back().label, "main");
  EXPECT_EQ(core.navigations.back().uri, "https://example.org/docs");
  EXPECT_TRUE(core.navigations.back().gesture);
  EXPECT_TRUE(core.new_windows.empty());
}

TEST_F(CocoaGlue, NewWindowRequestsGoToTheCoreAndNeverOpenAView) {
  id action = fake::record();
  fake::set(action, "request", fake::request("http://127.0.0.1:8123/"));
  fake::set_int(action, "navigationType", -1);  // WKNavigationTypeOther: a script's doing
  // target=_blank reaches the navigation delegate without a target frame: cancelled there.
  core.allow = true;
  HandlerProbe<NSInteger> decision;
  Block block = decision.make();
  send(object(), apple::webView_decidePolicyForNavigationAction_decisionHandler, nil, action, block);
  release_block(block);
  ASSERT_EQ(decision.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(decision.calls[0]), apple::kWKNavigationActionPolicyCancel);
  EXPECT_TRUE(core.navigations.empty());
  ASSERT_EQ(core.new_windows.size(), 1u);
  EXPECT_FALSE(core.new_windows[0].gesture);

  // window.open asks the UI delegate for a view: none is made.
  fake::set_int(action, "navigationType", apple::kWKNavigationTypeLinkActivated);
  id made = send(object(),
                 apple::webView_createWebViewWithConfiguration_forNavigationAction_windowFeatures,
                 nil, nil, action, nil);
  EXPECT_EQ(made, nil);
  ASSERT_EQ(core.new_windows.size(), 2u);
  EXPECT_EQ(core.new_windows[1].uri, "http://127.0.0.1:8123/");
  EXPECT_TRUE(core.new_windows[1].gesture);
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

TEST_F(CocoaGlue, PageApiMessagesTellTheCoreTheSendersFrameAndOrigin) {
  struct Case {
    const char* protocol;
    const char* host;
    long port;
    bool main;
    const char* document;
    const char* origin;
  };
  // The core judges every sender (window_core_test, window_rules_test); the glue reports what
  // WebKit says of it, and answers with the core's answer.
  const Case cases[] = {
      {"zefra", "app", 0, true, "zefra://app/index.html", "zefra://app"},
      {"http", "127.0.0.1", 8123, true, "http://127.0.0.1:8123/", "http://127.0.0.1:8123"},
      {"zefra", "app", 0, false, "zefra://app/frame.html", "zefra://app"},
      {"http", "127.0.0.1", 8123, true, "zefra://app/index.html", "http://127.0.0.1:8123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    core.messages.clear();
    id message = fake::record();
    fake::set(message, "frameInfo", frame(c.protocol, c.host, c.port, c.main, c.document));
    fake::set(message, "body", fake::string(R"({"cmd":"diagnostics","args":null})"));
    HandlerProbe<id, id> reply;
    Block block = reply.make();
    send(object(), apple::userContentController_didReceiveScriptMessage_replyHandler, nil, message,
         block);
    release_block(block);

    ASSERT_EQ(reply.calls.size(), 1u) << "every message is answered once";
    ASSERT_EQ(core.messages.size(), 1u);
    EXPECT_EQ(core.messages[0].document, c.document);
    EXPECT_EQ(core.messages[0].frame, c.main ? FrameKind::Top : FrameKind::Sub);
    EXPECT_EQ(core.messages[0].origin, std::optional<std::string>(c.origin));
    EXPECT_EQ(core.messages[0].text, R"({"cmd":"diagnostics","args":null})");
    EXPECT_EQ(fake::text(std::get<0>(reply.calls[0])), R"(json:{"ok":true})");
    EXPECT_EQ(std::get<1>(reply.calls[0]), nil);
  }
}

TEST_F(CocoaGlue, AnErrorFromTheCoreRejectsThePagesPromise) {
  core.reply = std::unexpected(std::string("command nope not found"));
  id message = fake::record();
  fake::set(message, "frameInfo", frame("zefra", "app", 0, true, "zefra://app/index.html"));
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

TEST_F(CocoaGlue, ContentProcessEndReachesTheCore) {
  send(object(), apple::webViewWebContentProcessDidTerminate, nil);
  EXPECT_EQ(core.losses, std::vector<PageLoss>{PageLoss::Crashed});
}

TEST_F(CocoaGlue, CommittedAndFinishedLoadsReachTheCore) {
  id view = send(send(apple::WKWebView, apple::alloc), apple::initWithFrame_configuration,
                 CGRect{}, nil);
  fake::set(view, "URL", fake::url("zefra://app/index.html"));
  send(object(), apple::webView_didCommitNavigation, view, nil);
  send(object(), apple::webView_didFinishNavigation, view, nil);
  EXPECT_EQ(core.commits, std::vector<std::string>{"zefra://app/index.html"});
  EXPECT_EQ(core.finished, 1);
}

/// A folder of its own for a download test, removed at the end.
struct TempFolder {
  fs::path path;
  explicit TempFolder(const std::string& name)
      : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  void write(const std::string& name, const std::string& text) const {
    std::FILE* f = std::fopen((path / name).c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string read(const std::string& name) const {
    std::string text(64, '\0');
    std::FILE* f = std::fopen((path / name).c_str(), "r");
    if (f == nullptr) return "<none>";
    text.resize(std::fread(text.data(), 1, text.size(), f));
    std::fclose(f);
    return text;
  }
};

/// WebKit asks where to save `download`; the save panel's sheet is answered with `response`
/// (and `chosen` as its URL). What WebKit was told: the file URL's text, or "" for nil.
struct DownloadRun {
  HandlerProbe<id> where;
  std::string destination() const {
    return where.calls.empty() ? "<unanswered>" : fake::text(std::get<0>(where.calls[0]));
  }
};

void ask_destination(id delegate, id download, const char* suggested, DownloadRun& run) {
  Block block = run.where.make();
  send(delegate, apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler,
       download, nil, fake::string(suggested), block);
  release_block(block);
}

void answer_save_panel(long response, const std::string& chosen) {
  if (!chosen.empty()) fake::set(fake::last_panel(), "URL", fake::url("file://" + chosen));
  Block answer = fake::take_sheet_completion();
  ASSERT_NE(answer, nullptr) << "the save panel is a sheet over the window";
  call_block<void, NSInteger>(answer, NSInteger{response});
  release_block(answer);
}

TEST_F(CocoaGlue, DownloadAsksWhereToSaveWithTheCoresProposal) {
  const TempFolder folder("zefra-dl");
  core.offer = SaveOffer{folder.path, "scenes (2).csv"};
  id window = fake::record();
  delegate->state().window = window;

  // A blob: link of the studio, downloaded: it reports to the same delegate.
  id download = fake::record();
  fake::set(download, "originalRequest", fake::request("blob:http://127.0.0.1:8123/5f1c"));
  send(object(), apple::webView_navigationAction_didBecomeDownload, nil, nil, download);
  EXPECT_EQ(fake::get(download, "setDelegate:"), object());

  DownloadRun run;
  ask_destination(object(), download, "scenes.csv", run);
  EXPECT_EQ(core.download_names, std::vector<std::string>{"scenes.csv"});
  EXPECT_EQ(core.download_folders, std::vector<fs::path>{"/Users/me/Downloads"});
  // The panel proposes the core's name in the core's folder, over the window, without waiting.
  id panel = fake::last_panel();
  EXPECT_EQ(fake::text(fake::get(panel, "setDirectoryURL:")), "file://" + folder.path.string());
  EXPECT_EQ(fake::text(fake::get(panel, "setNameFieldStringValue:")), "scenes (2).csv");
  EXPECT_EQ(fake::get(panel, "sheetWindow"), window);
  EXPECT_EQ(run.destination(), "<unanswered>");

  const fs::path chosen = folder.path / "mine.csv";
  answer_save_panel(apple::kNSModalResponseOK, chosen.string());
  EXPECT_EQ(run.destination(), "file://" + chosen.string());

  send(object(), apple::downloadDidFinish, download);
  ASSERT_EQ(core.downloads_ended.size(), 1u);
  ASSERT_TRUE(core.downloads_ended[0]);
  EXPECT_EQ(*core.downloads_ended[0], chosen);
  // The core's notice, as a sheet over the window, without waiting for the user.
  EXPECT_EQ(fake::count_calls("setMessageText: Download finished"), 1u);
}

TEST_F(CocoaGlue, AFileTheUserChoseToReplaceIsReplacedOnlyOnceTheDownloadFinished) {
  const TempFolder folder("zefra-dl-replace");
  folder.write("report.pdf", "old");
  core.offer = SaveOffer{folder.path, "report (2).pdf"};
  delegate->state().window = fake::record();
  for (const bool finishes : {false, true}) {
    SCOPED_TRACE(finishes);
    core.downloads_ended.clear();
    id download = fake::record();
    DownloadRun run;
    ask_destination(object(), download, "report.pdf", run);
    // The user picked the existing file; the panel asked before replacing it. WebKit writes
    // only to a new file: it gets one of the same name in a private folder, not beside the
    // chosen one (macOS would ask the user for the whole folder).
    answer_save_panel(apple::kNSModalResponseOK, (folder.path / "report.pdf").string());
    const std::string destination = run.destination();
    ASSERT_TRUE(destination.starts_with("file://")) << destination;
    const fs::path written = destination.substr(7);
    EXPECT_EQ(written.filename(), "report.pdf");
    EXPECT_NE(written.parent_path(), folder.path);
    EXPECT_EQ(fs::status(written.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    std::ofstream(written) << "new";
    if (finishes) {
      send(object(), apple::downloadDidFinish, download);
      ASSERT_EQ(core.downloads_ended.size(), 1u);
      ASSERT_TRUE(core.downloads_ended[0]) << core.downloads_ended[0].error();
      EXPECT_EQ(*core.downloads_ended[0], folder.path / "report.pdf");
      EXPECT_EQ(folder.read("report.pdf"), "new");
    } else {
      id error = fake::record();
      fake::set(error, "localizedDescription", fake::string("The network connection was lost."));
      send(object(), apple::download_didFailWithError_resumeData, download, error, nil);
      ASSERT_EQ(core.downloads_ended.size(), 1u);
      EXPECT_FALSE(core.downloads_ended[0]);
      EXPECT_EQ(folder.read("report.pdf"), "old") << "a failed download keeps the file";
    }
    EXPECT_FALSE(fs::exists(written.parent_path())) << "the private folder goes either way";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator{}), 1);
  }
}

TEST_F(CocoaGlue, ACancelledSavePanelCancelsTheDownloadSilently) {
  core.offer = SaveOffer{"/Users/me/Downloads", "y.bin"};
  delegate->state().window = fake::record();
  id download = fake::record();
  DownloadRun run;
  ask_destination(object(), download, "y.bin", run);
  answer_save_panel(0, "");  // NSModalResponseCancel
  ASSERT_EQ(run.where.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(run.where.calls[0]), nil) << "nil cancels the download";
  // WebKit then reports the cancelled download as failed: not the user's news.
  id error = fake::record();
  fake::set(error, "localizedDescription", fake::string("cancelled"));
  send(object(), apple::download_didFailWithError_resumeData, download, error, nil);
  EXPECT_TRUE(core.downloads_ended.empty());
  EXPECT_EQ(fake::count_calls("setMessageText:"), 0u);
}

TEST_F(CocoaGlue, WithoutAWindowTheSavePanelIsModal) {
  const TempFolder folder("zefra-dl-modal");
  core.offer = SaveOffer{folder.path, "a.txt"};
  const fs::path chosen = folder.path / "b.txt";
  fake::script_open_panel(apple::kNSModalResponseOK, {"file://" + chosen.string()});
  DownloadRun run;
  ask_destination(object(), fake::record(), "a.txt", run);
  EXPECT_EQ(fake::count_calls("runModal save panel"), 1u);
  EXPECT_EQ(fake::take_sheet_completion(), nullptr);
  EXPECT_EQ(run.destination(), "file://" + chosen.string());
}

TEST_F(CocoaGlue, ADownloadStillWaitingWhenTheWindowGoesIsCancelled) {
  core.offer = SaveOffer{"/Users/me/Downloads", "y.bin"};
  delegate->state().window = fake::record();
  DownloadRun run;
  ask_destination(object(), fake::record(), "y.bin", run);
  Block late = fake::take_sheet_completion();
  ASSERT_NE(late, nullptr);
  delegate.reset();
  ASSERT_EQ(run.where.calls.size(), 1u) << "WebKit is answered before the delegate goes";
  EXPECT_EQ(std::get<0>(run.where.calls[0]), nil);
  // The sheet's answer after that changes nothing.
  fake::set(fake::last_panel(), "URL", fake::url("file:///Users/me/y.bin"));
  call_block<void, NSInteger>(late, NSInteger{apple::kNSModalResponseOK});
  release_block(late);
  EXPECT_EQ(run.where.calls.size(), 1u);
}

TEST_F(CocoaGlue, AFailedDownloadIsReportedWithWebKitsReason) {
  core.offer = SaveOffer{"/nonexistent-zefra", "y.bin"};
  delegate->state().window = fake::record();
  id download = fake::record();
  DownloadRun run;
  ask_destination(object(), download, "y.bin", run);
  answer_save_panel(apple::kNSModalResponseOK, "/nonexistent-zefra/y.bin");
  id error = fake::record();
  fake::set(error, "localizedDescription", fake::string("The network connection was lost."));
  send(object(), apple::download_didFailWithError_resumeData, download, error, nil);
  ASSERT_EQ(core.downloads_ended.size(), 1u);
  ASSERT_FALSE(core.downloads_ended[0]);
  EXPECT_EQ(core.downloads_ended[0].error(), "The network connection was lost.");
}

TEST_F(CocoaGlue, CallbacksAfterTheDelegateIsGoneDoNothing) {
  id obj = object();
  delegate.reset();
  core.allow = true;
  HandlerProbe<NSInteger> decision;
  Block block = decision.make();
  id action = fake::record();
  fake::set(action, "request", fake::request("https://example.org/"));
  fake::set(action, "targetFrame", fake::record());
  send(obj, apple::webView_decidePolicyForNavigationAction_decisionHandler, nil, action, block);
  release_block(block);
  send(obj, apple::webViewWebContentProcessDidTerminate, nil);
  EXPECT_TRUE(core.navigations.empty());
  EXPECT_TRUE(core.losses.empty());
  ASSERT_EQ(decision.calls.size(), 1u);  // WebKit still gets its answer: cancel
  EXPECT_EQ(std::get<0>(decision.calls[0]), apple::kWKNavigationActionPolicyCancel);
}

TEST_F(CocoaGlue, JavaScriptPanelsAnswerWithTheUsersChoice) {
  id launcher = frame("zefra", "app", 0, true, "zefra://app/index.html");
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
  // The text field has the keyboard focus when the panel opens.
  ASSERT_EQ(fake::count_calls("setInitialFirstResponder:"), 1u);
  EXPECT_EQ(fake::count_calls("setInitialFirstResponder: <NSTextField>"), 1u);

  fake::script_modal(1001, "ignored");
  block = prompted.make();
  send(object(),
       apple::webView_runJavaScriptTextInputPanelWithPrompt_defaultText_initiatedByFrame_completionHandler,
       nil, fake::string("Name?"), fake::string("clip"), launcher, block);
  release_block(block);
  ASSERT_EQ(prompted.calls.size(), 2u);
  EXPECT_EQ(std::get<0>(prompted.calls[1]), nil);  // cancelled
}

// A camera or microphone request reaches the core with the requesting origin and what it
// asks for; WebKit hears the core's answer, Grant or Deny, never Prompt.
TEST_F(CocoaGlue, MediaCaptureRequestsAreTheCoresToDecide) {
  struct Case {
    NSInteger type;
    std::vector<Permission> asked;
    bool allow;
  } cases[] = {
      {apple::kWKMediaCaptureTypeMicrophone, {Permission::Microphone}, true},
      {apple::kWKMediaCaptureTypeCamera, {Permission::Camera}, false},
      {apple::kWKMediaCaptureTypeCameraAndMicrophone,
       {Permission::Microphone, Permission::Camera}, true},
      {7, {}, false},  // a kind this glue does not know
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    core.permission_requests.clear();
    core.allow_permissions = c.allow;
    id studio = frame("http", "127.0.0.1", 8123, true, "http://127.0.0.1:8123/");
    HandlerProbe<NSInteger> decision;
    Block block = decision.make();
    send(object(),
         apple::webView_requestMediaCapturePermissionForOrigin_initiatedByFrame_type_decisionHandler,
         nil, fake::get(studio, "securityOrigin"), studio, c.type, block);
    release_block(block);
    ASSERT_EQ(core.permission_requests.size(), 1u);
    EXPECT_EQ(core.permission_requests[0].first, "http://127.0.0.1:8123/");
    EXPECT_EQ(core.permission_requests[0].second, c.asked);
    ASSERT_EQ(decision.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(decision.calls[0]),
              c.allow ? apple::kWKPermissionDecisionGrant : apple::kWKPermissionDecisionDeny);
  }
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
      {{"Close", "performClose:", "w", 0}},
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
  EXPECT_EQ(fake::get(app, "setWindowsMenu:"), fake::get(tops[3], "setSubmenu:"));
}

WindowSpec main_spec() {
  WindowSpec ws;
  ws.label = "main";
  ws.title = "Vantle Studio";
  ws.size = {1100, 720};
  ws.minimum = {800, 560};
  ws.centered = true;
  ws.background = {8, 8, 9, 255};
  ws.page_api = PageApiSpec{"window.__ZEFRA__ = 1;", "zefra://app/", "zefra"};
  return ws;
}

TEST(CocoaWindowTest, WiresTheWebViewToTheCore) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  int closing = 0;
  auto made = CocoaWindow::create(main_spec(), core, "zefra", UserFolders{},
                                  [&closing] { ++closing; });
  ASSERT_TRUE(made) << made.error();
  CocoaWindow& w = **made;

  EXPECT_EQ(fake::count_calls("setContentMinSize: 800x560"), 1u);
  EXPECT_EQ(fake::count_calls("center"), 1u);
  EXPECT_EQ(fake::count_calls("setTitle: Vantle Studio"), 1u);
  EXPECT_EQ(fake::count_calls("colorWithSRGBRed:green:blue:alpha: 8,8,9,255"), 1u);
  EXPECT_EQ(fake::count_calls("makeKeyAndOrderFront:"), 1u);  // created shown
  // Before the launcher paints, the web view shows the window's colour, not white.
  EXPECT_EQ(fake::get(w.web_view(), "setUnderPageBackgroundColor:"),
            fake::get(w.window(), "setBackgroundColor:"));
  EXPECT_EQ(fake::count_calls("setValue:forKey: NO drawsBackground"), 1u);
  id config = fake::get(w.web_view(), "configuration");
  EXPECT_EQ(fake::text(fake::get(config, "setURLSchemeHandler:forURLScheme:#2")), "zefra");
  id handler = fake::get(config, "setURLSchemeHandler:forURLScheme:");
  EXPECT_EQ(fake::get(w.web_view(), "setNavigationDelegate:"), handler);
  EXPECT_EQ(fake::get(w.web_view(), "setUIDelegate:"), handler);
  id controller = send(config, apple::userContentController);
  EXPECT_EQ(fake::get(controller, "handler"), handler);
  EXPECT_EQ(fake::count_calls("addScriptMessageHandlerWithReply:contentWorld:name:"), 1u);
  id script = fake::get(controller, "addUserScript:");
  EXPECT_EQ(fake::get_int(script, "forMainFrameOnly"), 1);
  EXPECT_EQ(fake::get_int(script, "injectionTime"), apple::kWKUserScriptInjectionTimeAtDocumentStart);
  EXPECT_EQ(fake::text(script),
            "if (window.location.href.startsWith(\"zefra://app/\")) {\nwindow.__ZEFRA__ = 1;\n}\n");

  // The window's own delegate: a new place in the core's coordinates (top-left origin of
  // the 1117-point-high primary screen), then a close, the backend's hook first.
  id window_delegate = fake::get(w.window(), "setDelegate:");
  ASSERT_NE(window_delegate, nil);
  send(w.window(), apple::setFrame_display, CGRect{{40, 300}, {1200, 800}}, BOOL{true});
  id note = fake::record();
  fake::set(note, "object", w.window());
  send(window_delegate, apple::windowDidMove, note);
  ASSERT_EQ(core.moves.size(), 1u);
  EXPECT_EQ(core.moves[0], (Rect{40, 1117 - 300 - 800, 1200, 800}));
  send(window_delegate, apple::windowDidResize, note);
  EXPECT_EQ(core.states.back(), std::make_pair(false, false));
  send(window_delegate, apple::windowWillClose, nil);
  EXPECT_EQ(closing, 1);
  EXPECT_EQ(core.closed, std::vector<std::string>{"main"});

  w.load_uri("zefra://app/index.html");
  EXPECT_EQ(fake::count_calls("loadRequest: zefra://app/index.html"), 1u);
}

TEST(CocoaWindowTest, OpensAtTheCoresPlaceAndReportsWhenAScriptRan) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  WindowSpec ws = main_spec();
  ws.at = Rect{100, 50, 900, 600};
  ws.page_api.reset();
  auto made = CocoaWindow::create(ws, core, "zefra", UserFolders{}, {});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(fake::count_calls("center"), 0u);
  EXPECT_EQ(fake::count_calls("setContentSize: 900x600"), 1u);
  // Top left at y = 50 below the screen's top: 1117 - 50 in AppKit's coordinates.
  EXPECT_EQ(fake::count_calls("setFrameTopLeftPoint: 100,1067"), 1u);
  EXPECT_EQ(fake::count_calls("addScriptMessageHandlerWithReply"), 0u);  // no page API asked
  EXPECT_EQ(to_core(send((*made)->window(), apple::frame), 1117), (Rect{100, 50, 900, 600}));

  // Our own block: WebKit copies it, the glue drops its reference, the callable lives on
  // until WebKit's last release, and runs once.
  int runs = 0;
  (*made)->evaluate_script("boom()", [&runs] { ++runs; });
  Block kept = fake::take_script_completion();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(runs, 0);
  id error = fake::record();
  call_block<void, id, id>(kept, static_cast<id>(nil), error);
  release_block(kept);
  EXPECT_EQ(runs, 1);
}

TEST(CocoaWindowTest, TheSessionCookieGoesToTheDefaultStoreAsAnHttpOnlyLaxCookie) {
  fake::register_classes();
  fake::reset();
  int runs = 0;
  add_shell_cookie(ShellCookie{"127.0.0.1", "zefra_session", "abc123"}, [&runs] { ++runs; });
  EXPECT_EQ(fake::count_calls("setCookie:completionHandler: http://127.0.0.1/ "
                              "zefra_session=abc123; Path=/; HttpOnly; SameSite=Lax"),
            1u)
      << (fake::calls().empty() ? std::string("no call") : fake::calls().back());
  Block kept = fake::take_cookie_completion();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(runs, 0) << "done before WebKit stored the cookie";
  call_block<void>(kept);
  release_block(kept);
  EXPECT_EQ(runs, 1);
}

TEST(CocoaWindowTest, WorkAreasLeaveOutMenuBarAndDock) {
  fake::register_classes();
  EXPECT_EQ(screen_work_areas(), std::vector<Rect>{(Rect{0, 25, 1728, 1117 - 80 - 25})});
}

/// The dispatch half, by hand: tasks run when the test says.
struct ManualQueue : MainQueue {
  std::vector<std::function<void()>> tasks;
  bool stopped = false;
  bool post(std::function<void()> task) override {
    if (stopped) return false;
    tasks.push_back(std::move(task));
    return true;
  }
  std::function<void()> after(std::chrono::milliseconds, std::function<void()> fire) override {
    tasks.push_back(std::move(fire));
    return [] {};
  }
  std::expected<void, std::string> watch_signals(std::span<const int>,
                                                 std::function<void()>) override {
    return {};
  }
  void stop() override { stopped = true; }
  void run_all() {
    auto now = std::move(tasks);
    tasks.clear();
    for (auto& t : now) t();
  }
};

// Element full screen is turned on in every web view; the inspector only with --inspect.
TEST(CocoaWindowTest, FullScreenIsOnAndTheInspectorFollowsTheWindowsOption) {
  fake::register_classes();
  for (const bool inspect : {false, true}) {
    SCOPED_TRACE(inspect ? "--inspect" : "no --inspect");
    fake::reset();
    RecordingCore core;
    WindowSpec ws = main_spec();
    ws.inspector = inspect;
    auto made = CocoaWindow::create(ws, core, "zefra", UserFolders{}, [] {});
    ASSERT_TRUE(made) << made.error();
    id preferences = send(fake::get((*made)->web_view(), "configuration"), apple::preferences);
    EXPECT_EQ(fake::get_int(preferences, "setElementFullscreenEnabled:"), 1);
    EXPECT_EQ(fake::count_calls("setElementFullscreenEnabled: YES"), 1u);
    EXPECT_EQ(fake::count_calls(inspect ? "setInspectable: YES" : "setInspectable: NO"), 1u);
  }
}

TEST(CocoaBackendTest, TheDefaultStoreIsClearedWholeAndTheCookieGoesInOnlyAfterIt) {
  fake::register_classes();
  fake::reset();
  id app = send(apple::NSApplication, apple::sharedApplication);
  CocoaBackend backend(std::make_unique<ManualQueue>(), app, "Vantle Studio", UserFolders{});
  int cleared = 0;
  // As the core asks: the session cookie once the store says it is clear.
  backend.clear_website_data([&] {
    ++cleared;
    backend.set_cookie(ShellCookie{"127.0.0.1", "zefra_session", "abc123"}, [] {});
  });
  // Every type, of every age, from the store whose cookie store the cookie goes to.
  EXPECT_EQ(fake::count_calls("removeDataOfTypes:modifiedSince:completionHandler: "
                              "<WKWebsiteDataStore> <all website data types> <distant past>"),
            1u)
      << (fake::calls().empty() ? std::string("no call") : fake::calls().back());
  EXPECT_EQ(fake::count_calls("setCookie:"), 0u) << "the cookie went in before the clear ended";
  Block kept = fake::take_clear_completion();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(cleared, 0) << "done before WebKit removed the data";
  call_block<void>(kept);
  release_block(kept);
  EXPECT_EQ(cleared, 1);
  const auto& calls = fake::calls();
  const auto remove = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.starts_with("removeDataOfTypes:");
  });
  const auto cookie = std::find_if(calls.begin(), calls.end(), [](const std::string& c) {
    return c.starts_with("setCookie:completionHandler: http://127.0.0.1/ zefra_session=abc123");
  });
  ASSERT_NE(cookie, calls.end());
  EXPECT_LT(remove, cookie);
}

TEST(CocoaBackendTest, KeysGoToTheCoreFirst) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  auto queue = std::make_unique<ManualQueue>();
  id app = send(apple::NSApplication, apple::sharedApplication);
  CocoaBackend backend(std::move(queue), app, "Vantle Studio", UserFolders{});
  backend.start(core, "zefra");
  backend.create_window(main_spec());
  EXPECT_EQ(fake::count_calls("addLocalMonitorForEventsMatchingMask:handler: 1024"), 1u);
  Block monitor = fake::key_monitor();
  ASSERT_NE(monitor, nullptr);

  id event = fake::record();
  fake::set(event, "charactersIgnoringModifiers", fake::string("q"));
  fake::set_int(event, "modifierFlags", static_cast<long>(apple::kNSEventModifierFlagCommand));
  // A key in no window of ours passes by.
  EXPECT_EQ(call_block<id>(monitor, event), event);
  EXPECT_TRUE(core.keys.empty());

  // In the main window the core sees Cmd+Q first; what it takes never reaches AppKit.
  fake::set(event, "window", backend.window("main")->window());
  for (const bool taken : {false, true}) {
    core.take_keys = taken;
    EXPECT_EQ(call_block<id>(monitor, event), taken ? nil : event);
  }
  ASSERT_EQ(core.keys.size(), 2u);
  EXPECT_EQ(core.keys[0].key, window::Key::Q);
  EXPECT_TRUE(core.keys[0].mods.cmd);
}

TEST(CocoaBackendTest, KeyPressesTranslate) {
  const struct {
    const char* characters;
    NSUInteger flags;
    window::Key key;
    bool cmd, ctrl, shift;
  } cases[] = {
      {"q", apple::kNSEventModifierFlagCommand, window::Key::Q, true, false, false},
      {"R", apple::kNSEventModifierFlagCommand | apple::kNSEventModifierFlagShift, window::Key::R,
       true, false, true},
      {"f", apple::kNSEventModifierFlagCommand | apple::kNSEventModifierFlagControl, window::Key::F,
       true, true, false},
      {"=", apple::kNSEventModifierFlagCommand, window::Key::Equal, true, false, false},
      {"0", apple::kNSEventModifierFlagCommand, window::Key::Digit0, true, false, false},
      {"\xEF\x9C\x88", 0, window::Key::F5, false, false, false},  // U+F708, NSF5FunctionKey
      {"c", apple::kNSEventModifierFlagCommand, window::Key::Other, true, false, false},
      {"", 0, window::Key::Other, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.characters);
    const window::KeyPress press = key_press_of(c.characters, c.flags);
    EXPECT_EQ(press.key, c.key);
    EXPECT_EQ(press.mods.cmd, c.cmd);
    EXPECT_EQ(press.mods.ctrl, c.ctrl);
    EXPECT_EQ(press.mods.shift, c.shift);
  }
}

/// The backend over a hand-run queue, started for `core`, with its NSApplication delegate.
struct StartedBackend {
  explicit StartedBackend(RecordingCore& core, WebProxy proxy = {}) {
    fake::register_classes();
    fake::reset();
    auto q = std::make_unique<ManualQueue>();
    queue = q.get();
    app = send(apple::NSApplication, apple::sharedApplication);
    backend = std::make_unique<CocoaBackend>(std::move(q), app, "Vantle Studio", UserFolders{},
                                             std::move(proxy));
    backend->start(core, "zefra");
    app_delegate = fake::get(app, "setDelegate:");
  }
  ManualQueue* queue = nullptr;
  id app = nil;
  std::unique_ptr<CocoaBackend> backend;
  id app_delegate = nil;
};

TEST(CocoaBackendTest, EveryQuitTheDesktopAsksForGoesThroughTheCoresExit) {
  RecordingCore core;
  StartedBackend b(core);
  ASSERT_NE(b.app_delegate, nil);
  // The app menu's Quit: NSApplication's terminate: asks the delegate first. The core exits
  // (it ends the loop); terminating there would skip it.
  EXPECT_EQ(send(b.app_delegate, apple::applicationShouldTerminate, b.app), apple::kNSTerminateCancel);
  EXPECT_EQ(core.quits, 1);
  EXPECT_EQ(fake::count_calls("stop:"), 0u) << "the loop ends through the core, not here";
  // The Dock's Quit, a script's `quit app` and a logout send the quit Apple event: once AppKit
  // is launching, its handler is the delegate's, and answering it lets a logout go on.
  ASSERT_TRUE(send(b.app_delegate, apple::respondsToSelector,
                   apple::applicationWillFinishLaunching.sel()));
  send(b.app_delegate, apple::applicationWillFinishLaunching, nil);
  EXPECT_EQ(fake::count_calls("setEventHandler:andSelector:forEventClass:andEventID: <ZefraAppDelegate> "
                              "handleQuitEvent:withReplyEvent: 1634039412 1903520116"),
            1u);
  send(b.app_delegate, apple::handleQuitEvent_withReplyEvent, nil, nil);
  EXPECT_EQ(core.quits, 2);
  // Installed again once launching finished, in case AppKit put its own in after the first.
  send(b.app_delegate, apple::applicationDidFinishLaunching, nil);
  EXPECT_EQ(fake::count_calls("setEventHandler:andSelector:forEventClass:andEventID: <ZefraAppDelegate> "
                              "handleQuitEvent:withReplyEvent: 1634039412 1903520116"),
            2u);
  EXPECT_FALSE(send(b.app_delegate, apple::applicationShouldTerminateAfterLastWindowClosed, b.app));
  b.backend.reset();
  EXPECT_EQ(fake::count_calls("removeEventHandlerForEventClass:andEventID: 1634039412 1903520116"), 1u);
}

TEST(CocoaBackendTest, QuitWhileAModalIsOpenEndsTheModalLoopFirst) {
  RecordingCore core;
  StartedBackend b(core);
  id alert_window = fake::record();
  fake::set(b.app, "modalWindow", alert_window);
  b.backend->quit_loop();
  // stop: now would end only the modal loop, and the app would stay open.
  EXPECT_EQ(fake::count_calls("abortModal"), 1u);
  EXPECT_EQ(fake::count_calls("stop:"), 0u);
  EXPECT_EQ(fake::count_calls("postEvent:atStart: YES"), 1u);  // wakes the modal loop up
  // Still in the modal loop when the queue comes round: it waits on.
  b.queue->run_all();
  EXPECT_EQ(fake::count_calls("stop:"), 0u);
  // The modal loop returned: the main loop stops.
  fake::set(b.app, "modalWindow", nil);
  b.queue->run_all();
  EXPECT_EQ(fake::count_calls("stop:"), 1u);
  EXPECT_EQ(fake::count_calls("postEvent:atStart: YES"), 3u);
}

TEST(CocoaBackendTest, ActivatesOnceLaunchingFinished) {
  RecordingCore core;
  StartedBackend b(core);
  // Nothing activates before the loop runs: that leaves the menu bar frozen.
  EXPECT_EQ(fake::count_calls("activate"), 0u);
  ASSERT_TRUE(send(b.app_delegate, apple::respondsToSelector,
                   apple::applicationDidFinishLaunching.sel()));
  send(b.app_delegate, apple::applicationDidFinishLaunching, nil);
  // macOS 14's cooperative activation first, then the old call (a terminal never yields).
  const std::vector<std::string> both{"activate", "activateIgnoringOtherApps: YES"};
  const auto last_two = [] {
    const auto& calls = fake::calls();
    return std::vector<std::string>(calls.end() - std::min<std::size_t>(2, calls.size()), calls.end());
  };
  EXPECT_EQ(last_two(), both);
  // A system without -activate gets the old call alone.
  fake::reset();
  id old_app = send(send(ClassName{"FakeOldApplication"}, apple::alloc), apple::init);
  activate_app(old_app);
  EXPECT_EQ(fake::calls(), std::vector<std::string>{"activateIgnoringOtherApps: YES"});
  // present() brings the app forward the same way.
  b.backend->create_window(main_spec());
  b.backend->present("main");
  EXPECT_EQ(last_two(), both);
}

TEST(CocoaBackendTest, LaunchWorkHasAPoolAndThePolicyComesWithTheRun) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  id app = send(apple::NSApplication, apple::sharedApplication);
  CocoaBackend backend(std::make_unique<ManualQueue>(), app, "Vantle Studio", UserFolders{});
  // Made before the instance is decided: a second launch that only raises the first never
  // starts, and shows no Dock icon.
  EXPECT_EQ(fake::count_calls("setActivationPolicy:"), 0u);
  backend.start(core, "zefra");
  EXPECT_EQ(fake::count_calls("setActivationPolicy: 0"), 1u);
  // The windows, menus and first loads before the loop have a pool, drained as the loop starts.
  EXPECT_EQ(fake::count_calls("pool"), 1u);
  EXPECT_EQ(fake::count_calls("drain"), 0u);
  backend.create_window(main_spec());
  backend.run_loop();
  const auto& calls = fake::calls();
  const auto drain = std::find(calls.begin(), calls.end(), "drain");
  const auto run = std::find(calls.begin(), calls.end(), "run");
  ASSERT_NE(drain, calls.end());
  ASSERT_NE(run, calls.end());
  EXPECT_LT(drain - calls.begin(), run - calls.begin());
  EXPECT_EQ(fake::count_calls("drain"), 1u);
}

TEST(CocoaBackendTest, RestorableStateIsSecure) {
  RecordingCore core;
  StartedBackend b(core);
  // Without it macOS 14 warns at every launch.
  ASSERT_TRUE(send(b.app_delegate, apple::respondsToSelector,
                   apple::applicationSupportsSecureRestorableState.sel()));
  EXPECT_TRUE(send(b.app_delegate, apple::applicationSupportsSecureRestorableState, b.app));
}

TEST(CocoaBackendTest, TheWebViewsGetTheNetworkSettingsProxy) {
  RecordingCore core;
  WebProxy proxy;
  proxy.proxy = "http://ann:s%40fe@proxy.example:3128";
  StartedBackend b(core, proxy);
  b.backend->create_window(main_spec());
  id store = web_view_data_store(b.backend->window("main")->web_view());
  ASSERT_NE(store, nil);
  ASSERT_EQ(fake::proxy_plans().size(), 1u);
  const WebProxyPlan& plan = fake::proxy_plans()[0];
  EXPECT_EQ(plan.kind, WebProxyKind::HttpConnect);
  EXPECT_EQ(plan.host, "proxy.example");
  EXPECT_EQ(plan.port, 3128);
  EXPECT_EQ(plan.user, "ann");
  EXPECT_EQ(plan.password, "s@fe");
  EXPECT_EQ(plan.excluded, (std::vector<std::string>{"localhost", "127.0.0.1", "::1",
                                                     "127.0.0.0/8", "::ffff:127.0.0.0/104"}));
  id configs = fake::get(store, "setProxyConfigurations:");
  ASSERT_NE(configs, nil);
  ASSERT_EQ(send(configs, apple::count), 1u);
  EXPECT_EQ(fake::text(fake::get(send(configs, apple::objectAtIndex, NSUInteger{0}), "host")),
            "proxy.example");
}

TEST(CocoaWebProxy, WhatIsNotSetLeavesTheSystemsSettingsAndTheDiagnosticsSaySo) {
  fake::register_classes();
  struct Case {
    const char* proxy;
    bool takes_proxies;
    bool set;
    const char* says;
  } cases[] = {
      {"", true, false,
       "the system's proxy settings (a direct route cannot be set for the web view; the network "
       "settings give none)"},
      {"socks5://127.0.0.2:1080", true, true,
       "socks5://127.0.0.2:1080 for every address but localhost, 127.0.0.1, ::1, 127.0.0.0/8, "
       "::ffff:127.0.0.0/104"},
      {"socks4://proxy.example:1080", true, false,
       "the system's proxy settings (a socks4 proxy cannot be set for the web view; the network "
       "settings give socks4://proxy.example:1080)"},
      {"http://proxy.example:3128", false, false,
       "the system's proxy settings (this macOS sets no proxy for a web view (macOS 14 does); the "
       "network settings give http://proxy.example:3128)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    fake::reset();
    WebProxy proxy;
    proxy.proxy = c.proxy;
    EXPECT_EQ(proxy_use_text(proxy, c.takes_proxies), c.says);
    id store = send(send(apple::WKWebsiteDataStore, apple::alloc), apple::init);
    if (c.takes_proxies) apply_web_proxy(store, proxy);
    EXPECT_EQ(fake::get(store, "setProxyConfigurations:") != nil, c.set);
  }
  // The fakes' data store takes them, as macOS 14's does.
  EXPECT_TRUE(data_store_takes_proxies());
}

TEST(CocoaBackendTest, GiveUpSheetQuitsOnceAnswered) {
  fake::register_classes();
  fake::reset();
  RecordingCore core;
  auto queue = std::make_unique<ManualQueue>();
  ManualQueue& q = *queue;
  id app = send(apple::NSApplication, apple::sharedApplication);
  CocoaBackend backend(std::move(queue), app, "Vantle Studio", UserFolders{});
  backend.start(core, "zefra");
  backend.create_window(main_spec());
  int quits = 0;
  backend.show_give_up("main", "Vantle Studio cannot show its window", "The web process keeps stopping.",
                       "Last step: starting the studio", [&quits] { ++quits; });
  EXPECT_EQ(fake::count_calls("addButtonWithTitle: Quit"), 1u);
  EXPECT_EQ(fake::count_calls("setInformativeText: The web process keeps stopping.\n\nLast step: starting the studio"), 1u);
  Block answer = fake::take_sheet_completion();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(quits, 0) << "shown without waiting";
  call_block<void, NSInteger>(answer, NSInteger{1000});
  release_block(answer);
  EXPECT_EQ(quits, 1);

  // Closing the window: the core hears of it, the window goes once AppKit is done.
  backend.destroy_window("main");
  EXPECT_EQ(fake::count_calls("close"), 1u);
  send(fake::get(backend.window("main")->window(), "setDelegate:"), apple::windowWillClose, nil);
  EXPECT_EQ(core.closed, std::vector<std::string>{"main"});
  EXPECT_EQ(backend.window("main"), nullptr);  // the label is free again
  q.run_all();  // and the window's objects go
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
    Block block = make_block<void(int)>([c = Counted(), &calls](int n) { calls += n; });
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

TEST(CocoaBlocks, CarryTheSignatureClangGivesThem) {
  struct Case {
    Block block;
    const char* signature;
  };
  const char* bool_arg = std::is_same_v<BOOL, bool> ? "v12@?0B8" : "v12@?0C8";
  const Case cases[] = {
      {make_block<void(id, id)>([](id, id) {}), "v24@?0@8@16"},
      {make_block<id(id)>([](id e) { return e; }), "@16@?0@8"},
      {make_block<void(NSInteger)>([](NSInteger) {}), "v16@?0q8"},
      {make_block<void(BOOL)>([](BOOL) {}), bool_arg},
      {make_block<void()>([] {}), "v8@?0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    const auto* header = reinterpret_cast<const BlockHeader*>(c.block);
    EXPECT_NE(header->flags & kBlockHasSignature, 0);
    ASSERT_NE(header->descriptor->signature, nullptr);
    EXPECT_STREQ(header->descriptor->signature, c.signature);
    release_block(c.block);
  }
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
}  // namespace zefra::window::cocoa
