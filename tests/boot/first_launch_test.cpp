// A whole first launch and the warm launch after it, with every outside piece real: the
// loopback download server, curl, tar and unzip, the fake uv making a real virtual
// environment of the Debian interpreter, and the demo studio build served by Debian's uvicorn.

#include <functional>
#include <thread>

#include "boot/boot_engine.h"
#include "boot_world.h"
#include "network/network_settings.h"
#include "provision/provision_env.h"
#include "provision/provision_plan.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FirstLaunch : public ProvisionTest {
 protected:
  BackendChild state;
  settings::BootSettings boot_settings = fast_settings();

  void SetUp() override {
    ProvisionTest::SetUp();
    app->set_resource_dir(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo");
    app->set_data_dir(data);
    boot_settings.timings.boot_ready_timeout = 30s;
    boot_settings.downloads.uv_url =
        publish_uv(*server, "/astral-sh/uv/releases/latest/download/uv-test.tar.gz");
    for (auto& tool : boot_settings.downloads.ffmpeg_tools) {
      for (const char* channel : {"snapshot", "release"}) {
        const std::string redirect = "/redirect/latest/test/" + std::string(channel) + "/" +
                                     tool.name + ".zip";
        const std::string url = publish_ffmpeg_tool(
            *server, redirect, "/download/test/" + std::string(channel) + "-build", tool.name);
        tool.urls[channel == std::string("snapshot") ? 0 : 1] = url;
      }
    }
  }

  void TearDown() override {
    state.child->take_and_stop();
    ProvisionTest::TearDown();
  }

  /// `url` as the window asks for it: with the session cookie the run handed the window (the
  /// demo studio answers nothing else).
  std::string fetch(const std::string& url) {
    const auto secrets = app->studio_secrets();
    os::Command curl;
    curl.program = "curl";
    curl.args = {"-fsS", "--max-time", "10"};
    if (!secrets.empty()) {
      curl.args.insert(curl.args.end(), {"-H", "Cookie: zefra_session=" + secrets.back().second});
    }
    curl.args.push_back(url);
    return run_checked(curl);
  }
};

TEST_F(FirstLaunch, ProvisionsEverythingThenTakesTheReadyPath) {
  run_boot(boot_context(*app, state), boot_settings);

  // The backend's own log lines may arrive after the Ready event: look for it.
  const auto events = app->events();
  ASSERT_TRUE(event_with(events, "error").is_null()) << event_with(events, "error").dump();
  const auto ready = event_with(events, "url");
  ASSERT_FALSE(ready.is_null()) << "no Ready event";
  EXPECT_EQ(ready["message"], "Ready");
  EXPECT_EQ(steps(), (std::vector<int>{8, 12, 24, 42, 68, 78, 86, 100}));
  // The commands' own output reaches the log between the steps.
  bool saw_uv_output = false;
  for (const auto& line : app->logs()) saw_uv_output |= line.starts_with("Using CPython");
  EXPECT_TRUE(saw_uv_output);
  EXPECT_EQ(read_file(data / ".runtime_ready_v1").value_or(""), "ok");
  EXPECT_EQ(read_file(data / ".installed_reqs.txt").value_or("?"),
            read_file(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo" / "requirements.txt").value());
  EXPECT_TRUE(is_regular_file_follow(data / "runtime" / "ffmpeg" / "ffmpeg"));

  const std::string url = ready["url"].get<std::string>();
  EXPECT_NE(fetch(url).find("<html"), std::string::npos);
  const auto first_pid = state.child->pid();

  // The next launch finds the runtime ready and only starts the backend.
  app = make_fake_app();
  app->set_resource_dir(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo");
  app->set_data_dir(data);
  run_boot(boot_context(*app, state), boot_settings);

  EXPECT_EQ(steps(), (std::vector<int>{40, 86, 100}));
  const auto warm_ready = event_with(app->events(), "url");
  ASSERT_FALSE(warm_ready.is_null()) << "no Ready event on the warm launch";
  EXPECT_NE(state.child->pid(), first_pid);
  EXPECT_NE(fetch(warm_ready["url"].get<std::string>()).find("<html"), std::string::npos);
}

// What the progress bar shows is the plan: a run reports the rows of the plan made from the
// disk it starts on, in the plan's order, for a first launch, a warm one, and a warm one that
// has uv and FFmpeg to fetch again.
TEST_F(FirstLaunch, TheRunReportsThePlansStepsInItsOrder) {
  const fs::path studio = fs::path(ZEFRA_SOURCE_DIR) / "studio-demo";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::size_t rows;
  } cases[] = {
      {"first launch", [] {}, 8},
      {"warm launch", [] {}, 3},
      {"warm launch with changed requirements, no uv and no FFmpeg",
       [&] {
         ASSERT_TRUE(write_file(data / ".installed_reqs.txt", "changed\n"));
         fs::remove(runtime / "uv");
         fs::remove_all(runtime / "ffmpeg");
       },
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app = make_fake_app();
    app->set_resource_dir(studio);
    app->set_data_dir(data);
    c.arrange();
    const ProvisionPlan plan =
        make_plan({runtime, studio, data, data / ".runtime_ready_v1", data / ".venv/bin/python"},
                  network::EffectiveNetwork{}, boot_settings.space);
    std::vector<int> planned;
    for (const auto& row : plan.steps) planned.push_back(report::step_pct(row.step));
    EXPECT_EQ(plan.steps.size(), c.rows);

    run_boot(boot_context(*app, state), boot_settings);

    ASSERT_TRUE(event_with(app->events(), "error").is_null())
        << event_with(app->events(), "error").dump();
    EXPECT_EQ(steps(), planned);
  }
}

// A failed first launch, the mirror and proxy set in the panel, Retry: the retry's uv commands
// and its backend get them (the run reads the settings afresh), loopback stays direct.
TEST_F(FirstLaunch, SettingsSavedAfterAFailureApplyToTheRetry) {
  {
    ScopedEnv failing("FAKE_UV_FAIL_PIP", "1");
    run_boot(boot_context(*app, state), boot_settings);
  }
  ASSERT_FALSE(event_with(app->events(), "error").is_null()) << "the first attempt did not fail";
  const auto before = lines_of(runtime / "env.log");
  ASSERT_FALSE(before.empty());
  for (const auto& line : before) EXPECT_NE(line.find("UV_DEFAULT_INDEX=|"), std::string::npos);

  network::NetworkSettings saved;
  saved.proxy_mode = network::ProxyMode::Manual;
  saved.proxy_address = "http://proxy.example:3128";
  saved.index_mirror = "https://mirror.example/simple";
  ASSERT_TRUE(network::save_network_settings(data, saved));

  app = make_fake_app();
  app->set_resource_dir(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo");
  app->set_data_dir(data);
  run_boot(boot_context(*app, state), boot_settings);  // Retry
  ASSERT_TRUE(event_with(app->events(), "error").is_null())
      << event_with(app->events(), "error").dump();
  const auto after = lines_of(runtime / "env.log");
  ASSERT_GT(after.size(), before.size());
  int network_calls = 0;
  for (std::size_t i = before.size(); i < after.size(); ++i) {
    if (after[i].starts_with("--version|")) continue;
    ++network_calls;
    EXPECT_NE(after[i].find("HTTPS_PROXY=http://proxy.example:3128|"), std::string::npos)
        << after[i];
    EXPECT_NE(after[i].find("UV_DEFAULT_INDEX=https://mirror.example/simple|"), std::string::npos)
        << after[i];
  }
  EXPECT_GE(network_calls, 3);  // the environment, PyTorch, the requirements
  // The downloads from the loopback server never went to the (unreachable) proxy: they worked.
  EXPECT_TRUE(is_regular_file_follow(data / "runtime" / "ffmpeg" / "ffmpeg"));
}

}  // namespace
}  // namespace zefra::testing
