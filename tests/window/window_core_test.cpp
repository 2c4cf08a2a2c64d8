// The window core's rules over a recording backend: no toolkit and no display, so every
// preset runs them. The GUI tests show the same rules in the real window.

#include "window/window_core.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/bounded_read.h"
#include "report/shell_messages.h"
#include "window/app_origin.h"
#include "window/earlier_website_data.h"
#include "window/recording_backend.h"
#include "support/scratch.h"

namespace zefra::window {
namespace {

namespace fs = std::filesystem;
using testing::RecordingBackend;

constexpr std::string_view kLauncher = "zefra://app/index.html";
constexpr std::string_view kStudio = "http://127.0.0.1:8123/";

/// The index of the first call that starts with `prefix` at or after `from`, or -1.
long find_call(const std::vector<std::string>& calls, std::string_view prefix, long from = 0) {
  for (long i = from; i < static_cast<long>(calls.size()); ++i) {
    if (calls[static_cast<std::size_t>(i)].starts_with(prefix)) return i;
  }
  return -1;
}

long count_calls(const std::vector<std::string>& calls, std::string_view prefix) {
  return std::count_if(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.starts_with(prefix); });
}

class WindowCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    report::set_message_sink([this](std::string_view text) {
      std::lock_guard lock(messages_mutex);
      messages.emplace_back(text);
    });
    std::lock_guard lock(messages_mutex);
    messages.clear();  // what earlier tests left for the first sink
  }
  void TearDown() override { report::set_message_sink({}); }

  AppConfig config() {
    AppConfig c;
    c.product_name = "Test";
    c.identifier = "test.window";
    c.assets = {{"/index.html", "<html>launcher</html>"}, {"/app.js", "run()"}};
    c.windows = {WindowConfig{"main", "Test", 1000, 700, 640, 480, true, Rgba{1, 2, 3, 255},
                              "index.html"}};
    c.api_windows = {"main"};
    c.places_file = places_file;
    return c;
  }

  /// Builds the shell over the recording backend and runs it; `body` is the run loop.
  void run(const std::function<void()>& body) { run_with(config(), body); }
  void run_with(AppConfig c, const std::function<void()>& body) {
    Builder builder;
    builder.on_command = [this](const AppHandle& handle, std::string_view command,
                                const nlohmann::json& args) -> std::optional<nlohmann::json> {
      commands.push_back(std::string(command) + " " + args.dump());
      if (command == "launcher_state") {
        // As the shell answers it: the replay, queued behind everything before it.
        (void)handle.get_window("main")->eval("replay()");
        return nlohmann::json{{"replay", true}};
      }
      if (command == "throw") throw std::runtime_error("it broke");
      if (command == "echo") return args;
      return std::nullopt;
    };
    builder.setup = [this](const AppHandle& handle) { app = handle; };
    builder.on_studio_page_gone = [this](const AppHandle&, std::string_view label) {
      gone.emplace_back(label);
    };
    builder.run_summary = [] { return std::string("Last step: Downloading FFmpeg"); };
    auto built = build_app(std::move(builder), std::move(c), backend);
    ASSERT_TRUE(built) << built.error();
    backend->while_running = [&] {
      // The window opens on the launcher, as the shell's own load.
      ASSERT_EQ(backend->last_load("main"), kLauncher);
      body();
    };
    (*built)->run([this](const AppHandle&, RunEvent) { ++exits; });
  }

  WindowEvents& events() { return *backend->events; }
  Window main_window() { return *app->get_window("main"); }
  /// The launcher loads and commits in window "main".
  void launcher_loads() { ASSERT_TRUE(backend->load("main", kLauncher)); }
  /// Delivers what waits: posted tasks, then (while the page answers) the batches after them.
  void deliver() {
    for (int i = 0; i < 100 && backend->run_posted() > 0; ++i) backend->finish_evaluations();
  }
  /// The launcher loads, then the studio is shown in "main" with its session secret.
  void show_studio_with_its_secret() {
    launcher_loads();
    app->set_studio_secret(kStudio, "0123456789abcdef0123456789abcdef");
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
  }
  /// The scripts evaluated in window "main" holding `text`.
  long evaluated_with(std::string_view text) {
    return std::count_if(backend->evaluations.begin(), backend->evaluations.end(),
                         [&](const auto& e) { return e.script.find(text) != std::string::npos; });
  }
  std::vector<std::string> shell_messages() {
    std::lock_guard lock(messages_mutex);
    return messages;
  }
  bool said(std::string_view part) {
    const auto all = shell_messages();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& m) { return m.find(part) != std::string::npos; });
  }

  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  std::optional<AppHandle> app;
  std::vector<std::string> commands;
  std::vector<std::string> gone;
  int exits = 0;
  fs::path places_file;
  std::mutex messages_mutex;
  std::vector<std::string> messages;
};

TEST_F(WindowCoreTest, ScriptsReachOnlyACommittedLauncherAndWaitWhileItLoads) {
  run([&] {
    // Before the first page has loaded: held, in order.
    ASSERT_TRUE(main_window().eval("first()"));
    ASSERT_TRUE(main_window().eval("second()"));
    deliver();
    EXPECT_EQ(backend->evaluations.size(), 0u);
    // A studio load cut short releases nothing: only a launcher that committed does.
    events().on_load_finished("main");
    EXPECT_EQ(backend->evaluations.size(), 0u);
    launcher_loads();
    ASSERT_EQ(evaluated_with("first()"), 1);
    const auto& held = backend->evaluations.front().script;
    EXPECT_LT(held.find("first()"), held.find("second()"));
    // Guarded: a batch that reaches a page of another origin does nothing there.
    EXPECT_NE(held.find("location.protocol === \"zefra:\""), std::string::npos);

    ASSERT_TRUE(main_window().eval("live()"));
    deliver();
    EXPECT_EQ(evaluated_with("live()"), 1);

    // The studio committed: the shell's scripts are dropped, and the flow goes on.
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    ASSERT_TRUE(main_window().eval("for_launcher_only()"));
    ASSERT_TRUE(main_window().eval("also_dropped()"));
    deliver();
    EXPECT_EQ(evaluated_with("for_launcher_only()"), 0);
    EXPECT_EQ(evaluated_with("also_dropped()"), 0);

    // The launcher again: scripts wait for it and reach it once it has loaded.
    app->show_launcher("main");
    ASSERT_TRUE(main_window().eval("after_return()"));
    deliver();
    EXPECT_EQ(backend->last_load("main"), kLauncher);
    EXPECT_EQ(evaluated_with("after_return()"), 0);
    launcher_loads();
    EXPECT_EQ(evaluated_with("after_return()"), 1);
  });
}

TEST_F(WindowCoreTest, OriginsAndTheShellsLoadsComeBeforeScriptsAskedForLater) {
  run([&] {
    launcher_loads();
    // A batch is on its way to the UI thread when the studio is announced; the script asked
    // for after the announcement joins that batch.
    ASSERT_TRUE(main_window().eval("ready_event()"));
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    ASSERT_TRUE(main_window().eval("after_ready()"));
    ASSERT_TRUE(backend->run_one());  // the batch, before the announcement's own task
    const auto calls = backend->calls();
    const long load = find_call(calls, "load main " + std::string(kStudio));
    const long eval = find_call(calls, "eval main");
    ASSERT_GE(load, 0) << "the studio was not loaded before the batch";
    ASSERT_GE(eval, 0);
    EXPECT_LT(load, eval);
    ASSERT_NE(backend->evaluations.back().script.find("after_ready()"), std::string::npos);
    // The load the shell asked for is one the window lets through.
    EXPECT_TRUE(events().on_navigation("main", kStudio, false));
    deliver();
    EXPECT_EQ(count_calls(backend->calls(), "load main http"), 1) << "loaded twice";
  });
}

TEST_F(WindowCoreTest, TheStudioLoadWaitsUntilItsSessionCookieIsInTheStore) {
  run([&] {
    show_studio_with_its_secret();
    auto calls = backend->calls();
    const long cookie =
        find_call(calls, "cookie 127.0.0.1 zefra_session=0123456789abcdef0123456789abcdef");
    ASSERT_GE(cookie, 0) << "the session cookie was never set";
    EXPECT_EQ(count_calls(calls, "load main http"), 0) << "the studio loaded before its cookie";
    ASSERT_EQ(backend->cookies_pending.size(), 1u);
    backend->cookies_pending[0]();
    deliver();
    calls = backend->calls();
    EXPECT_EQ(count_calls(calls, "load main " + std::string(kStudio)), 1);
    EXPECT_LT(cookie, find_call(calls, "load main " + std::string(kStudio)));
    // Only the studio's loopback origin gets one.
    app->set_studio_secret("http://example.com/", "0123456789abcdef0123456789abcdef");
    deliver();
    EXPECT_EQ(count_calls(backend->calls(), "cookie "), 1);
  });
}

TEST_F(WindowCoreTest, TheStoreIsClearedOfEarlierLaunchesOnceBeforeTheCookieAndTheStudio) {
  const fs::path dir = fs::temp_directory_path() /
                       ("zefra-earlier-store-" + std::to_string(::getpid()));
  const struct {
    const char* what;
    bool in_store;  // the toolkit keeps earlier origins in its store (macOS)
    bool marked;    // an earlier launch already cleared it
    bool clears;
  } cases[] = {
      {"first launch, store", true, false, true},
      {"later launch, store", true, true, false},
      {"folders (their removal is the shell's)", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    backend = std::make_shared<RecordingBackend>();
    AppConfig conf = config();
    conf.website_data = dir / "website-data";
    conf.clear_earlier_store = c.in_store;
    if (c.marked) {
      ASSERT_TRUE(mark_earlier_website_data_removed(conf.website_data));
    }
    run_with(conf, [&] {
      show_studio_with_its_secret();
      auto calls = backend->calls();
      if (!c.clears) {
        EXPECT_EQ(count_calls(calls, "clear website data"), 0);
        EXPECT_EQ(count_calls(calls, "cookie "), 1);
        EXPECT_EQ(earlier_website_data_pending(conf.website_data), !c.marked);
        return;
      }
      // Asked before the window was made, so nothing the window loads can see it.
      EXPECT_EQ(find_call(calls, "clear website data"), 0);
      EXPECT_EQ(count_calls(calls, "cookie "), 0) << "the cookie could be cleared with the rest";
      EXPECT_EQ(count_calls(calls, "load main http"), 0) << "the studio loaded before the clear";
      EXPECT_TRUE(earlier_website_data_pending(conf.website_data)) << "marked before it was done";
      ASSERT_EQ(backend->clears_pending.size(), 1u);
      backend->clears_pending[0]();
      deliver();
      EXPECT_FALSE(earlier_website_data_pending(conf.website_data));
      EXPECT_TRUE(said("Removed the website data of earlier launches"));
      calls = backend->calls();
      EXPECT_EQ(count_calls(calls, "cookie "), 1);
      EXPECT_EQ(count_calls(calls, "load main http"), 0) << "the studio loaded before its cookie";
      ASSERT_EQ(backend->cookies_pending.size(), 1u);
      backend->cookies_pending[0]();
      deliver();
      calls = backend->calls();
      EXPECT_LT(find_call(calls, "cookie "), find_call(calls, "load main " + std::string(kStudio)));
      EXPECT_EQ(count_calls(calls, "clear website data"), 1);
    });
  }
  fs::remove_all(dir);
}

TEST_F(WindowCoreTest, AStoreThatNeverAnswersTheClearDoesNotKeepTheStudioFromLoading) {
  const fs::path dir = fs::temp_directory_path() /
                       ("zefra-silent-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  AppConfig conf = config();
  conf.website_data = dir / "website-data";
  conf.clear_earlier_store = true;
  run_with(conf, [&] {
    show_studio_with_its_secret();
    ASSERT_EQ(backend->clears_pending.size(), 1u);
    EXPECT_EQ(count_calls(backend->calls(), "cookie "), 0);
    backend->fire_timers();  // the clear's patience runs out; the store never answered
    deliver();
    EXPECT_TRUE(said("did not say within"));
    EXPECT_TRUE(earlier_website_data_pending(conf.website_data)) << "the next launch must retry";
    ASSERT_EQ(backend->cookies_pending.size(), 1u)
        << "the cookie waited for a clear that never came";
    backend->cookies_pending[0]();
    deliver();
    EXPECT_EQ(count_calls(backend->calls(), "load main " + std::string(kStudio)), 1);
    // A late answer still records the clear, and loads nothing twice.
    backend->clears_pending[0]();
    deliver();
    EXPECT_FALSE(earlier_website_data_pending(conf.website_data));
    EXPECT_EQ(count_calls(backend->calls(), "load main " + std::string(kStudio)), 1);
    EXPECT_EQ(count_calls(backend->calls(), "cookie "), 1);
  });
  fs::remove_all(dir);
}

TEST_F(WindowCoreTest, AWithdrawnOriginIsRefusedUnlessALaterRunReplacedIt) {
  run([&] {
    launcher_loads();
    const std::string first = "http://127.0.0.1:8123/", second = "http://127.0.0.1:9000/";
    app->allow_studio_origin(first);
    EXPECT_TRUE(events().on_navigation("main", first + "x", false));
    app->withdraw_studio_origin(first);
    EXPECT_FALSE(events().on_navigation("main", first + "x", false));
    EXPECT_TRUE(said("navigation to " + first + "x refused"));

    // A later run's origin stays when the earlier backend's end is reported after it.
    app->allow_studio_origin(first);
    app->allow_studio_origin(second);
    app->withdraw_studio_origin(first);
    EXPECT_TRUE(events().on_navigation("main", second, false));
    EXPECT_FALSE(events().on_navigation("main", first, false));

    // Nothing but a loopback studio is ever allowed or loaded.
    app->allow_studio_origin("http://example.org/");
    EXPECT_TRUE(said("the studio address http://example.org/ is not a loopback address"));
    app->show_studio("main", "http://example.org/");
    deliver();
    EXPECT_EQ(count_calls(backend->calls(), "load main http://example.org"), 0);
    EXPECT_FALSE(events().on_navigation("main", second, false)) << "the refused one cleared it";
  });
}

TEST_F(WindowCoreTest, ScriptsAskedForFromAnotherThreadKeepTheirOrderAgainstItsLoads) {
  run([&] {
    launcher_loads();
    std::thread worker([app = *app] {
      for (int i = 0; i < 50; ++i) {
        (void)app.get_window("main")->eval("step(" + std::to_string(i) + ")");
      }
      app.allow_studio_origin(kStudio);
      app.show_studio("main", kStudio);
      (void)app.get_window("main")->eval("after_ready()");
    });
    // The UI thread meanwhile: delivering whatever arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (evaluated_with("after_ready()") == 0 && std::chrono::steady_clock::now() < deadline) {
      deliver();
      std::this_thread::yield();
    }
    worker.join();
    deliver();
    ASSERT_EQ(evaluated_with("after_ready()"), 1);
    const auto calls = backend->calls();
    const long load = find_call(calls, "load main " + std::string(kStudio));
    ASSERT_GE(load, 0);
    // The batch with the later script comes after the load; every step before it, in order.
    long last_eval = -1;
    for (long i = 0; i < static_cast<long>(calls.size()); ++i) {
      if (calls[static_cast<std::size_t>(i)] == "eval main") last_eval = i;
    }
    EXPECT_LT(load, last_eval);
    std::string all;
    for (const auto& e : backend->evaluations) all += e.script;
    for (int i = 1; i < 50; ++i) {
      EXPECT_LT(all.find("step(" + std::to_string(i - 1) + ")"),
                all.find("step(" + std::to_string(i) + ")"));
    }
  });
}

TEST_F(WindowCoreTest, TheBacklogForAPageNotThereKeepsTheNewestWithinItsBound) {
  run([&] {
    // Each script a batch of its own (larger than a batch's share): twenty of them are more
    // than the backlog holds for a page that is not there.
    const std::string filler(300 * 1024, 'x');
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(main_window().eval("s" + std::to_string(i) + "('" + filler + "')"));
      backend->run_posted();
      backend->fire_timers();  // the held batch's patience runs out; the next may come
    }
    backend->run_posted();
    EXPECT_EQ(backend->evaluations.size(), 0u);
    launcher_loads();
    const auto kept = backend->evaluations.size();
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, 20u);
    std::size_t bytes = 0;
    for (const auto& e : backend->evaluations) bytes += e.script.size();
    EXPECT_LE(bytes, (std::size_t{4} << 20) + 128 * kept);
    // The newest, in order.
    EXPECT_NE(backend->evaluations.back().script.find("s19("), std::string::npos);
    EXPECT_NE(backend->evaluations.front().script.find("s" + std::to_string(20 - kept) + "("),
              std::string::npos);
    EXPECT_TRUE(said(std::to_string(20 - kept) +
                     " batches of page messages were dropped while no page could take them (the "
                     "newest " + std::to_string(kept) + " were kept)"));
  });
}

TEST_F(WindowCoreTest, AReloadedLauncherGetsWhatWasHeldThenTheReplayItAsksFor) {
  run([&] {
    launcher_loads();
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    // The backend ended: the launcher comes back, and an error event waits for it.
    app->withdraw_studio_origin(kStudio);
    app->show_launcher("main");
    ASSERT_TRUE(main_window().eval("stopped_event()"));
    deliver();
    launcher_loads();
    ASSERT_EQ(evaluated_with("stopped_event()"), 1);
    // The loaded launcher asks for the state it missed: the replay comes after what was held.
    auto answer = events().on_script_message(
        "main", kLauncher, R"({"cmd":"launcher_state","args":null})");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(nlohmann::json::parse(*answer), (nlohmann::json{{"replay", true}}));
    deliver();
    ASSERT_EQ(evaluated_with("replay()"), 1);
    const auto& last = backend->evaluations.back().script;
    EXPECT_NE(last.find("replay()"), std::string::npos);
    EXPECT_EQ(last.find("stopped_event()"), std::string::npos);
  });
}

TEST_F(WindowCoreTest, RepeatedLossOfTheWebProcessGivesUpOnceWithTheRunsState) {
  run([&] {
    launcher_loads();
    // Lost while the studio was on show: the launcher comes back, and the shell hears of it.
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    events().on_page_lost("main", PageLoss::Crashed);
    EXPECT_EQ(gone, std::vector<std::string>{"main"});
    EXPECT_EQ(backend->last_load("main"), kLauncher);
    EXPECT_TRUE(said("the web process of window main crashed"));
    // A page that loads in between starts the count again.
    launcher_loads();
    for (int i = 0; i < 3; ++i) {
      events().on_page_lost("main", PageLoss::OutOfMemory);
      EXPECT_TRUE(backend->load("main", kLauncher)) << "the launcher's reload is the shell's own";
      backend->uris["main"] = "";  // its web process goes before the page loads
      events().on_page_lost("main", PageLoss::Stopped);
      events().on_load_finished("main");
    }
    EXPECT_TRUE(backend->give_ups.empty());
    EXPECT_EQ(gone.size(), 1u) << "the launcher's loss is no studio page gone";

    // Lost again and again with no page loaded: the fourth gives up, once.
    const long loads_before = count_calls(backend->calls(), "load main");
    for (int i = 0; i < 6; ++i) events().on_page_lost("main", PageLoss::Crashed);
    EXPECT_EQ(count_calls(backend->calls(), "load main") - loads_before, 3);
    ASSERT_EQ(backend->give_ups.size(), 1u);
    EXPECT_EQ(backend->give_ups[0].title, kGiveUpTitle);
    EXPECT_EQ(backend->give_ups[0].text, kGiveUpText);
    EXPECT_EQ(backend->give_ups[0].detail, "Last step: Downloading FFmpeg");
    EXPECT_TRUE(said("the window's page cannot be shown; giving up"));
    EXPECT_EQ(exits, 0);
    backend->give_ups[0].quit();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(count_calls(backend->calls(), "quit"), 1);
  });
}

TEST_F(WindowCoreTest, OnlyTheLauncherItselfMayInvokeCommands) {
  AppConfig c = config();
  c.windows.push_back(
      WindowConfig{"other", "Other", 400, 300, 100, 100, false, Rgba{}, "index.html"});
  run_with(std::move(c), [&] {
    launcher_loads();
    ASSERT_TRUE(backend->load("other", kLauncher));
    const std::string echo = R"({"cmd":"echo","args":{"a":1}})";
    const std::string refused = "this page may not invoke commands";
    struct Case {
      const char* label;
      const char* sender;
      std::string message;
      std::string answer;  // JSON text, or the error
      bool ok;
    } cases[] = {
        {"main", "zefra://app/index.html", echo, R"({"a":1})", true},
        {"main", "http://127.0.0.1:8123/", echo, refused, false},
        {"main", "http://evil.example/", echo, refused, false},
        {"main", "zefra://app@evil.example/", echo, refused, false},
        {"main", "", echo, refused, false},
        {"other", "zefra://app/index.html", echo, refused, false},  // no page API there
        {"main", "zefra://app/index.html", "not json", "malformed command message", false},
        {"main", "zefra://app/index.html", "", "malformed command message", false},
        {"main", "zefra://app/index.html", R"({"cmd":"nope"})", "command nope not found", false},
        {"main", "zefra://app/index.html", R"({"cmd":"throw"})", "command failed: it broke", false},
    };
    for (const auto& k : cases) {
      auto answer = events().on_script_message(k.label, k.sender, k.message);
      ASSERT_EQ(answer.has_value(), k.ok) << k.label << " " << k.sender << " " << k.message;
      EXPECT_EQ(k.ok ? *answer : answer.error(), k.answer) << k.sender << " " << k.message;
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"echo {\"a\":1}", "nope null", "throw null"}));

    // What WebKit on macOS says of the sender: a frame below the top one, or a security origin
    // other than the app's, is refused even for a document address of the app.
    struct Sender {
      FrameKind frame;
      std::optional<std::string> origin;
      bool ok;
    } senders[] = {
        {FrameKind::Top, "zefra://app", true},
        {FrameKind::Unknown, std::nullopt, true},  // WebKitGTK tells neither
        {FrameKind::Sub, "zefra://app", false},
        {FrameKind::Sub, std::nullopt, false},
        {FrameKind::Top, "http://127.0.0.1:8123", false},
        {FrameKind::Top, "null", false},  // a sandboxed document's opaque origin
        {FrameKind::Top, "zefra://app.example", false},
    };
    for (const auto& k : senders) {
      auto answer = events().on_script_message(
          "main", ScriptSender("zefra://app/index.html", k.frame, k.origin), echo);
      EXPECT_EQ(answer.has_value(), k.ok) << static_cast<int>(k.frame) << " " << k.origin.value_or("-");
      if (!k.ok && !answer) {
        EXPECT_EQ(answer.error(), refused);
      }
    }
    EXPECT_EQ(commands.size(), 5u);
    commands.resize(3);

    // A studio committed in the window: even a message that names the launcher is refused.
    app->allow_studio_origin(kStudio);
    events().on_load_committed("main", kStudio);
    auto late = events().on_script_message("main", kLauncher, echo);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), refused);
    EXPECT_EQ(commands.size(), 3u);
  });
}

TEST_F(WindowCoreTest, TheAppSchemeServesTheEmbeddedPagesOnly) {
  run([&] {
    auto page = events().on_app_request("zefra://app/index.html", "/index.html");
    ASSERT_TRUE(page.found);
    EXPECT_EQ(page.body, "<html>launcher</html>");
    EXPECT_EQ(page.mime, "text/html");
    EXPECT_EQ(events().on_app_request("zefra://app/app.js", "/app.js").mime, "text/javascript");
    EXPECT_FALSE(events().on_app_request("zefra://app/missing.html", "/missing.html").found);
    EXPECT_FALSE(events().on_app_request("zefra://other/index.html", "/index.html").found);
  });
}

TEST_F(WindowCoreTest, NavigationAndNewWindowVerdicts) {
  run([&] {
    launcher_loads();
    // The launcher cannot be reached by a page: only the shell's own load of it went through.
    EXPECT_FALSE(events().on_navigation("main", kLauncher, true));
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));

    struct Case {
      const char* uri;
      bool new_window;
      bool gesture;
      bool goes_on;
      const char* call;  // what the window did in its place, or null
    } cases[] = {
        {"http://127.0.0.1:8123/editor", false, false, true, nullptr},
        {"blob:http://127.0.0.1:8123/1f2e", false, false, true, nullptr},
        {"about:blank", false, false, true, nullptr},  // a frame of the studio page
        {"http://127.0.0.1:8123/help", true, false, false, "load main http://127.0.0.1:8123/help"},
        {"https://docs.example/guide", false, true, false,
         "outside main https://docs.example/guide"},
        {"https://docs.example/popup", true, false, false,
         "outside main https://docs.example/popup"},
        {"https://tracker.example/", false, false, false, nullptr},  // no user asked
        {"http://127.0.0.1:9999/", false, true, false, "outside main http://127.0.0.1:9999/"},
        {"file:///etc/passwd", false, true, false, nullptr},
        {"zefra://app/index.html", false, true, false, nullptr},
        {"zefra://app/index.html", true, true, false, nullptr},
        {"about:blank", true, false, false, nullptr},
    };
    for (const auto& c : cases) {
      const auto before = backend->calls().size();
      bool went_on = false;
      if (c.new_window) {
        events().on_new_window("main", c.uri, c.gesture);
      } else {
        went_on = events().on_navigation("main", c.uri, c.gesture);
      }
      EXPECT_EQ(went_on, c.goes_on) << c.uri;
      const auto calls = backend->calls();
      const std::vector<std::string> added(calls.begin() + static_cast<long>(before), calls.end());
      EXPECT_EQ(added, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{})
          << c.uri;
    }
    EXPECT_TRUE(said("navigation to https://tracker.example/ refused"));
    EXPECT_TRUE(said("navigation to file:///etc/passwd refused"));
  });
}

TEST_F(WindowCoreTest, DownloadNamesFoldersAndNotices) {
  run([&] {
    struct Case {
      const char* suggested;
      const char* downloads;
      const char* folder;
      const char* name;
    } cases[] = {
        {"report.pdf", "/home/u/Downloads", "/home/u/Downloads", "report.pdf"},
        {"../../.bashrc", "/home/u/Downloads", "/home/u/Downloads", "bashrc"},
        {"a/b\\c.txt", "", "/home/u", "c.txt"},
        {"", "", "/home/u", "download"},
        {" ..", "/home/u/Downloads", "/home/u/Downloads", "download"},
    };
    for (const auto& c : cases) {
      const auto offer = events().on_download("main", c.suggested, c.downloads, "/home/u");
      EXPECT_EQ(offer.folder, fs::path(c.folder)) << c.suggested;
      EXPECT_EQ(offer.file_name, c.name) << c.suggested;
    }
    const auto saved = events().on_download_ended("main", fs::path("/home/u/Downloads/r.pdf"));
    EXPECT_FALSE(saved.error);
    EXPECT_EQ(saved.title, "Download finished");
    EXPECT_EQ(saved.text, "Saved to /home/u/Downloads/r.pdf");
    const auto failed =
        events().on_download_ended("main", std::unexpected(std::string("disk full")));
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.title, "Download failed");
    EXPECT_EQ(failed.text, "The download failed: disk full");
    EXPECT_TRUE(said("download failed: disk full"));
  });
}

TEST_F(WindowCoreTest, KeysActOnTheWindowAndTheRestGoToThePage) {
  using window::Key;
  const window::Modifiers ctrl{.ctrl = true}, none{};
  run([&] {
    launcher_loads();
    // The launcher page is never reloaded by the user.
    EXPECT_TRUE(events().on_key("main", {Key::R, ctrl}));
    EXPECT_TRUE(events().on_key("main", {Key::F5, none}));
    EXPECT_EQ(count_calls(backend->calls(), "reload"), 0);
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    EXPECT_TRUE(events().on_key("main", {Key::F5, none}));
    EXPECT_EQ(count_calls(backend->calls(), "reload main"), 1);

    EXPECT_TRUE(events().on_key("main", {Key::Equal, ctrl}));
    EXPECT_TRUE(events().on_key("main", {Key::Plus, ctrl}));
    EXPECT_DOUBLE_EQ(backend->zoom("main"), 1.2);
    EXPECT_TRUE(events().on_key("main", {Key::Minus, ctrl}));
    EXPECT_DOUBLE_EQ(backend->zoom("main"), 1.1);
    EXPECT_TRUE(events().on_key("main", {Key::Digit0, ctrl}));
    EXPECT_DOUBLE_EQ(backend->zoom("main"), 1.0);
    EXPECT_TRUE(events().on_key("main", {Key::F11, none}));
    EXPECT_EQ(count_calls(backend->calls(), "fullscreen main"), 1);

    // The clipboard's keys and typing are the page's.
    EXPECT_FALSE(events().on_key("main", {Key::Other, ctrl}));
    EXPECT_FALSE(events().on_key("main", {Key::Q, none}));
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(events().on_key("main", {Key::Q, ctrl}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(count_calls(backend->calls(), "quit"), 1);
  });
}

TEST_F(WindowCoreTest, APageFullScreenIsLeftByF11AndTheInspectorKeyNeedsInspect) {
  using window::Key;
  const window::Modifiers none{}, ctrl_shift{.ctrl = true, .shift = true};
  for (const bool inspect : {false, true}) {
    SCOPED_TRACE(inspect ? "--inspect" : "no --inspect");
    backend = std::make_shared<RecordingBackend>();
    AppConfig c = config();
    c.inspector = inspect;
    run_with(c, [&] {
      launcher_loads();
      ASSERT_EQ(backend->created.size(), 1u);
      EXPECT_EQ(backend->created[0].inspector, inspect);
      // Without --inspect the key is the page's.
      EXPECT_EQ(events().on_key("main", {Key::I, ctrl_shift}), inspect);
      EXPECT_EQ(count_calls(backend->calls(), "inspector main"), inspect ? 1 : 0);

      // An element of the page fills the screen: F11 makes the page leave it (and the
      // toolkit the window's full screen with it) rather than toggle the window under it.
      EXPECT_TRUE(events().on_page_fullscreen("main", true));
      const long evals = evaluated_with("exitFullscreen");
      EXPECT_TRUE(events().on_key("main", {Key::F11, none}));
      EXPECT_EQ(evaluated_with("exitFullscreen"), evals + 1);
      EXPECT_EQ(count_calls(backend->calls(), "fullscreen main"), 0);
      EXPECT_TRUE(events().on_page_fullscreen("main", false));
      EXPECT_TRUE(events().on_key("main", {Key::F11, none}));
      EXPECT_EQ(count_calls(backend->calls(), "fullscreen main"), 1);
      EXPECT_FALSE(events().on_page_fullscreen("other", true));
      events().on_window_closed("main");
    });
  }
}

TEST_F(WindowCoreTest, PermissionsAreAskedOnceForTheStudioAndKeptForTheNextRun) {
  const testing::TempDir dir;
  AppConfig c = config();
  c.permissions_file = dir / "data" / "permissions.json";
  const std::vector<Permission> mic{Permission::Microphone};
  const std::vector<Permission> camera{Permission::Camera};
  std::vector<bool> answers;
  const auto ask = [&](std::string_view requester, const std::vector<Permission>& what) {
    events().on_permission_request("main", requester, what,
                                   [&](bool allowed) { answers.push_back(allowed); });
  };
  run_with(c, [&] {
    launcher_loads();
    ask("zefra://app/index.html", mic);  // the launcher page: refused, no question
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    ask("https://example.com/", mic);  // a frame of another origin
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_TRUE(backend->questions.empty());

    ask("http://127.0.0.1:8123/", mic);
    ASSERT_EQ(backend->questions.size(), 1u);
    EXPECT_NE(backend->questions[0].question.title.find("microphone"), std::string::npos);
    EXPECT_EQ(answers.size(), 2u);  // waits for the user
    backend->questions[0].answer(true);
    EXPECT_EQ(answers.back(), true);
    ask("http://127.0.0.1:8123/", mic);  // asked once: allowed without a question
    EXPECT_EQ(answers.back(), true);
    EXPECT_EQ(backend->questions.size(), 1u);

    ask("http://127.0.0.1:8123/", camera);
    ASSERT_EQ(backend->questions.size(), 2u);
    backend->questions[1].answer(std::nullopt);  // closed unanswered: refused, not kept
    EXPECT_EQ(answers.back(), false);
    ask("http://127.0.0.1:8123/", camera);
    ASSERT_EQ(backend->questions.size(), 3u);
    backend->questions[2].answer(false);
    EXPECT_EQ(answers.back(), false);
    events().on_window_closed("main");
  });
  auto text = read_regular_file_bounded(c.permissions_file, 1 << 16);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(nlohmann::json::parse(*text),
            nlohmann::json::parse(R"({"http://127.0.0.1:8123": {"microphone": true,
                                                              "camera": false}})"));

  // The next run knows both answers and asks nothing.
  backend = std::make_shared<RecordingBackend>();
  answers.clear();
  run_with(c, [&] {
    launcher_loads();
    app->allow_studio_origin(kStudio);
    app->show_studio("main", kStudio);
    deliver();
    ASSERT_TRUE(backend->load("main", kStudio));
    ask("http://127.0.0.1:8123/", mic);
    ask("http://127.0.0.1:8123/", camera);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_TRUE(backend->questions.empty());
    events().on_window_closed("main");
  });
}

TEST_F(WindowCoreTest, TheLastWindowClosingEndsTheRunOnceAndItsScriptsFinish) {
  run([&] {
    const Window kept = main_window();
    ASSERT_TRUE(kept.eval("held()"));
    backend->run_posted();  // held for a page that never loads
    ASSERT_TRUE(app->present_window("main"));
    backend->run_posted();
    EXPECT_EQ(count_calls(backend->calls(), "present main"), 1);
    events().on_window_closed("main");
    EXPECT_FALSE(app->get_window("main"));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(count_calls(backend->calls(), "quit"), 1);
    // Its held batch was finished with it: a script asked for now is taken (and dropped), not
    // stuck behind a batch that waits for a page that will never come.
    backend->run_posted();
    ASSERT_TRUE(kept.eval("late()"));
    EXPECT_GT(backend->run_posted(), 0);
    EXPECT_EQ(evaluated_with("late()"), 0);
    events().on_window_closed("main");
    EXPECT_EQ(exits, 1);
  });
}

TEST_F(WindowCoreTest, TheDesktopsQuitRequestRunsTheExitOnce) {
  run([&] {
    launcher_loads();
    // The app menu's Quit, the Dock's, a logout: the same exit as the last window closing.
    events().on_quit_requested();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(count_calls(backend->calls(), "quit"), 1);
    events().on_quit_requested();
    events().on_window_closed("main");
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(count_calls(backend->calls(), "quit"), 1);
  });
}

TEST_F(WindowCoreTest, TheSaveDialogProposesANameNotTakenYet) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("zefra-offer-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "scenes.csv") << "x";
  run([&] {
    const auto offer = events().on_download("main", "scenes.csv", folder, "/home/u");
    EXPECT_EQ(offer.folder, folder);
    EXPECT_EQ(offer.file_name, "scenes (2).csv");
  });
  fs::remove_all(folder);
}

class WindowPlaceTest : public WindowCoreTest {
 protected:
  void SetUp() override {
    WindowCoreTest::SetUp();
    dir = tmp.path();
    places_file = dir / "data" / "window.json";
  }
  void write_places(const std::string& text) {
    fs::create_directories(places_file.parent_path());
    std::ofstream(places_file) << text;
  }
  nlohmann::json saved() {
    auto text = read_regular_file_bounded(places_file, 1 << 16);
    return text ? nlohmann::json::parse(*text) : nlohmann::json();
  }
  testing::TempDir tmp;
  fs::path dir;
};

TEST_F(WindowPlaceTest, AWindowOpensWhereItWasAndItsPlaceIsSavedAtExit) {
  write_places(R"({"main": {"x": 100, "y": 50, "width": 900, "height": 650, "maximized": false}})");
  run([&] {
    ASSERT_EQ(backend->created.size(), 1u);
    const WindowSpec& ws = backend->created[0];
    ASSERT_TRUE(ws.at);
    EXPECT_EQ(*ws.at, (Rect{100, 50, 900, 650}));
    EXPECT_EQ(ws.size, (Size{900, 650}));
    EXPECT_EQ(ws.minimum, (Size{640, 480}));
    EXPECT_FALSE(ws.maximized);
    ASSERT_TRUE(ws.page_api);
    EXPECT_EQ(ws.page_api->origin_prefix, "zefra://app/");

    events().on_window_moved("main", Rect{200, 120, 1000, 700});
    events().on_window_moved("main", Rect{210, 130, 1000, 700});
    // Maximised: its size then is the window manager's, not its normal place.
    events().on_window_moved("main", Rect{0, 0, 1920, 1080});
    events().on_window_state("main", true, true);
    events().on_window_closed("main");
  });
  EXPECT_EQ(saved(), (nlohmann::json{{"main",
                                      {{"x", 210},
                                       {"y", 130},
                                       {"width", 1000},
                                       {"height", 700},
                                       {"maximized", true}}}}));
}

TEST_F(WindowPlaceTest, WithoutAPlaceOrItsMonitorTheWindowOpensCentred) {
  run([&] {
    ASSERT_EQ(backend->created.size(), 1u);
    EXPECT_FALSE(backend->created[0].at);
    EXPECT_TRUE(backend->created[0].centered);
    EXPECT_EQ(backend->created[0].size, (Size{1000, 700}));
    // Never moved: nothing is known of it to save.
    events().on_window_closed("main");
  });
  EXPECT_EQ(saved(), nlohmann::json::object());

  write_places(R"({"main": {"x": 5000, "y": 50, "width": 2500, "height": 650}})");
  backend = std::make_shared<RecordingBackend>();
  AppConfig c = config();
  c.windows[0].centered = false;
  run_with(std::move(c), [&] {
    ASSERT_EQ(backend->created.size(), 1u);
    EXPECT_FALSE(backend->created[0].at);
    EXPECT_TRUE(backend->created[0].centered) << "its monitor is gone";
    EXPECT_EQ(backend->created[0].size, (Size{1920, 650})) << "fitted to the primary monitor";
  });
  write_places("not json");
  backend = std::make_shared<RecordingBackend>();
  run([&] { EXPECT_FALSE(backend->created[0].at); });
  EXPECT_TRUE(said("the window places are ignored: the window places are not JSON"));
}

}  // namespace
}  // namespace zefra::window
