#include "shell/lifecycle.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <latch>
#include <thread>

#include "report/shell_messages.h"
#include "shell/boot_event.h"
#include "support/bounded_child.h"
#include "support/fake_app.h"
#include "support/liveness.h"

namespace zefra {
namespace {

using window::RunEvent;
using testing::make_fake_app;

/// A boot starter that only counts and remembers the handle it was given.
struct RecordingStarter {
  std::shared_ptr<std::vector<window::AppHandle>> calls =
      std::make_shared<std::vector<window::AppHandle>>();
  BootStarter fn() const {
    return [calls = calls](const BootContext& ctx) { calls->push_back(ctx.app); };
  }
};

TEST(CommandHandler, RetryBootStartsARunWithTheCallersHandleAndAnswersNull) {
  auto app = make_fake_app();
  RecordingStarter starter;
  auto handler = make_command_handler(starter.fn());
  for (int i = 1; i <= 2; ++i) {
    auto answer = handler(app->handle(), "retry_boot", nlohmann::json(nullptr));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    ASSERT_EQ(starter.calls->size(), static_cast<std::size_t>(i));  // no refusal while running
    EXPECT_EQ(starter.calls->back(), app->handle());
  }
}

// The stopped screen's Restart: a new run, exactly as Retry starts one.
TEST(CommandHandler, RestartStudioStartsARunLikeRetry) {
  auto app = make_fake_app();
  RecordingStarter starter;
  auto handler = make_command_handler(starter.fn());
  auto answer = handler(app->handle(), "restart_studio", nlohmann::json(nullptr));
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  ASSERT_EQ(starter.calls->size(), 1u);
  EXPECT_EQ(starter.calls->back(), app->handle());
}

TEST(CommandHandler, OtherNamesAreLeftToTheShell) {
  auto app = make_fake_app();
  RecordingStarter starter;
  auto handler = make_command_handler(starter.fn());
  for (const char* name : {"", "retry", "RETRY_BOOT", "retry_boot ", "boot_engine"}) {
    EXPECT_FALSE(handler(app->handle(), name, nlohmann::json::object())) << name;
  }
  EXPECT_TRUE(starter.calls->empty());
}

TEST(CommandHandler, AnswersBeforeTheNewRunReportsAnything) {
  auto app = make_fake_app();
  std::latch go(1);
  std::thread run;
  auto handler = make_command_handler([&](const BootContext& ctx) {
    run = std::thread([h = ctx.app, &go] {
      go.wait();
      emit_step(h, 8, "Preparing isolated local AI runtime (first launch only)...");
    });
  });
  auto answer = handler(app->handle(), "retry_boot", nullptr);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_TRUE(app->events().empty());
  go.count_down();
  run.join();
  EXPECT_EQ(app->events().size(), 1u);
}

TEST(LauncherLoadedLine, SaysWhatThePageToldOfItsSecureContext) {
  const struct {
    const char* args;
    const char* line;
  } cases[] = {
      {R"({"secure":true})", "Launcher page loaded (secure context: yes)"},
      {R"({"secure":false})", "Launcher page loaded (secure context: no)"},
      {"null", "Launcher page loaded (secure context: not told)"},
      {R"({"secure":"yes"})", "Launcher page loaded (secure context: not told)"},
      {R"([true])", "Launcher page loaded (secure context: not told)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launcher_loaded_line(nlohmann::json::parse(c.args)), c.line) << c.args;
  }
}

TEST(CommandHandler, LauncherStateLogsTheLineAndStillAnswersTheReplay) {
  auto app = make_fake_app();
  RecordingStarter starter;
  auto handler = make_command_handler(starter.fn());
  std::vector<std::string> lines;
  report::set_message_sink([&lines](std::string_view text) { lines.emplace_back(text); });
  auto answer = handler(app->handle(), "launcher_state", nlohmann::json{{"secure", true}});
  report::set_message_sink({});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->contains("replay"));
  EXPECT_EQ(lines, std::vector<std::string>{"Launcher page loaded (secure context: yes)"});
  EXPECT_TRUE(starter.calls->empty());
}

TEST(SetupHook, StartsTheFirstRun) {
  auto app = make_fake_app();
  RecordingStarter starter;
  make_setup_hook(starter.fn())(app->handle());
  ASSERT_EQ(starter.calls->size(), 1u);
  EXPECT_EQ(starter.calls->front(), app->handle());
}

os::Process sleeper() {
  os::Command c;
  c.program = "sleep";
  c.args = {"30"};
  c.stdin_mode = os::Stdio::Null;
  auto p = testing::spawn_in_group(c);
  EXPECT_TRUE(p) << p.error();
  return std::move(*p);
}

TEST(ExitHandler, IgnoresEverythingButExiting) {
  auto app = make_fake_app();
  BackendChild backend;
  auto child = sleeper();
  const pid_t pid = child.pid();
  backend.child->store_after_first_start(std::move(child));
  auto handler = make_exit_handler(backend.child, backend.shutting_down);

  // Exiting is the only event the run loop sends: until it comes, the handler (made and held
  // by the shell from the start) leaves the backend alone.
  EXPECT_FALSE(backend.shutting_down->load());
  EXPECT_EQ(backend.child->pid(), pid);
  EXPECT_TRUE(testing::pid_in_use(pid));

  handler(app->handle(), RunEvent::Exiting);
  EXPECT_TRUE(backend.shutting_down->load());
  EXPECT_TRUE(backend.child->empty());
  EXPECT_FALSE(testing::pid_in_use(pid)) << "the backend was not killed and reaped";
}

TEST(ExitHandler, EmptySlotOnlySetsTheFlag) {
  auto app = make_fake_app();
  BackendChild backend;
  make_exit_handler(backend.child, backend.shutting_down)(app->handle(), RunEvent::Exiting);
  EXPECT_TRUE(backend.shutting_down->load());
  EXPECT_TRUE(backend.child->empty());
}

TEST(ExitHandler, BackendThatAlreadyEndedIsJustReleased) {
  auto app = make_fake_app();
  BackendChild backend;
  os::Command c;
  c.program = "true";
  auto done = testing::spawn_in_group(c);
  ASSERT_TRUE(done) << done.error();
  const pid_t pid = done->pid();
  backend.child->store_after_first_start(std::move(*done));
  // Let it end without reaping it: the exit handler must still cope.
  for (int i = 0; i < 200; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  make_exit_handler(backend.child, backend.shutting_down)(app->handle(), RunEvent::Exiting);
  EXPECT_TRUE(backend.shutting_down->load());
  EXPECT_TRUE(backend.child->empty());
  EXPECT_FALSE(testing::pid_in_use(pid));
}

TEST(ConfigThread, RunsOnItsOwnThreadWithTheRequestedStack) {
  const auto caller = pthread_self();
  std::size_t stack = 0;
  bool other_thread = false;
  auto config = build_config_on_thread(kConfigThreadStack, [&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    window::AppConfig c;
    c.product_name = "x";
    return std::expected<window::AppConfig, std::string>(std::move(c));
  });
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "x");
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, std::size_t{8} << 20);
}

TEST(ConfigThread, BuilderErrorAndThreadFailure) {
  auto failed = build_config_on_thread(kConfigThreadStack, [] {
    return std::expected<window::AppConfig, std::string>(std::unexpected(std::string("boom")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "boom");

  bool ran = false;
  auto no_thread = build_config_on_thread(1, [&] {
    ran = true;
    return std::expected<window::AppConfig, std::string>(window::AppConfig{});
  });
  ASSERT_FALSE(no_thread);
  EXPECT_EQ(no_thread.error(),
            "cannot start the configuration thread: Invalid argument (os error 22)");
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace zefra
