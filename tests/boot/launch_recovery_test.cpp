// Whole launches on a data folder that an earlier launch left damaged: a kill in the middle of
// unpacking a tool, a truncated tool or interpreter. Every outside piece is real, as in the
// first-launch test: the loopback download server, curl, tar and unzip, the fake uv making a
// real virtual environment, and the demo studio build served by Debian's uvicorn. Each launch
// must reach "Ready".

#include <thread>

#include "boot/boot_engine.h"
#include "boot_world.h"
#include "provision/provision_env.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LaunchRecovery : public ProvisionTest {
 protected:
  BackendChild state;
  settings::BootSettings boot_settings = fast_settings();
  std::string truncated_program;  // the first 4 KiB of a real executable

  void SetUp() override {
    ProvisionTest::SetUp();
    boot_settings.timings.boot_ready_timeout = 30s;
    boot_settings.downloads.uv_url =
        publish_uv(*server, "/astral-sh/uv/releases/latest/download/uv-test.tar.gz");
    for (auto& tool : boot_settings.downloads.ffmpeg_tools) {
      for (const char* channel : {"snapshot", "release"}) {
        const std::string redirect =
            "/redirect/latest/test/" + std::string(channel) + "/" + tool.name + ".zip";
        const std::string url = publish_ffmpeg_tool(
            *server, redirect, "/download/test/" + std::string(channel) + "-build", tool.name);
        tool.urls[channel == std::string("snapshot") ? 0 : 1] = url;
      }
    }
    truncated_program = read_file(ZEFRA_FAKE_BACKEND).value().substr(0, 4096);
  }

  void TearDown() override {
    state.child->take_and_stop();
    ProvisionTest::TearDown();
  }

  /// One launch with a fresh window; the final event.
  nlohmann::json launch() {
    state.child->take_and_stop();
    app = make_fake_app();
    app->set_resource_dir(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo");
    app->set_data_dir(data);
    run_boot(boot_context(*app, state), boot_settings);
    const auto events = app->events();
    return events.empty() ? nlohmann::json(nullptr) : events.back();
  }

  void put_program(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(write_file(p, content));
    fs::permissions(p, fs::perms(0755));
  }

  bool logged_starting(const std::string& prefix) {
    for (const auto& line : app->logs()) {
      if (line.starts_with(prefix)) return true;
    }
    return false;
  }

  /// Nothing of an interrupted install is left in the runtime folder.
  std::vector<std::string> staging_left() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(runtime, ec)) {
      if (e.path().filename().string().starts_with(".unpack-")) out.push_back(e.path().filename());
    }
    return out;
  }
};

TEST_F(LaunchRecovery, KillsDuringUnpackingAndTruncatedTools) {
  // A fully provisioned data folder, kept to start each case from.
  ASSERT_EQ(launch()["message"], "Ready") << app->events().back().dump();
  const fs::path good = tmp / "good-data";
  state.child->take_and_stop();
  fs::copy(data, good, fs::copy_options::recursive | fs::copy_options::copy_symlinks);

  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* log;  // the start of a line the launch must log, or null
  } cases[] = {
      {"tar killed while unpacking uv",
       [&] {
         fs::remove(data / ".runtime_ready_v1");
         fs::remove(runtime / "uv");
         put_program(runtime / ".unpack-uv-Ab12Cd/unpacked/uv", truncated_program);
         ASSERT_TRUE(write_file(runtime / ".unpack-uv-Ab12Cd/uv.tar.gz", "half an archive"));
       },
       nullptr},
      {"killed between moving uvx and uv",
       [&] {
         fs::remove(data / ".runtime_ready_v1");
         fs::remove(runtime / "uv");
       },
       nullptr},
      {"truncated uv from an interrupted earlier install",
       [&] {
         fs::remove(data / ".runtime_ready_v1");
         put_program(runtime / "uv", truncated_program);
       },
       "The provisioned uv cannot run ("},
      {"uv that crashes",
       [&] {
         fs::remove(data / ".runtime_ready_v1");
         put_program(runtime / "uv", "#!/bin/sh\nkill -SEGV $$\n");
       },
       "The provisioned uv cannot run (uv --version failed: signal: 11 (SIGSEGV))"},
      {"unzip killed while unpacking ffprobe",
       [&] {
         fs::remove(runtime / "ffmpeg" / "ffprobe");
         put_program(runtime / ".unpack-ffmpeg-Zz99Yy/unpacked/ffprobe", truncated_program);
       },
       nullptr},
      {"truncated ffmpeg from an interrupted earlier install",
       [&] { put_program(runtime / "ffmpeg" / "ffmpeg", truncated_program); },
       "The provisioned ffmpeg cannot run ("},
      {"truncated interpreter with the ready marker present",
       [&] {
         fs::remove(data / ".venv" / "bin" / "python");
         put_program(data / ".venv" / "bin" / "python", truncated_program);
       },
       "The private Python runtime cannot run ("},
      {"interpreter that dies of a signal at once",
       [&] {
         fs::remove(data / ".venv" / "bin" / "python");
         put_program(data / ".venv" / "bin" / "python", "#!/bin/sh\nkill -SEGV $$\n");
       },
       "The private Python runtime cannot run (signal: 11 (SIGSEGV)); setting it up again..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data);
    fs::copy(good, data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    c.damage();
    const auto last = launch();
    EXPECT_EQ(last["message"], "Ready") << last.dump();
    if (c.log) {
      EXPECT_TRUE(logged_starting(c.log))
          << "no line starting " << c.log << " in " << ::testing::PrintToString(app->logs());
    }
    EXPECT_TRUE(staging_left().empty());
    EXPECT_EQ(read_file(data / ".runtime_ready_v1").value_or(""), "ok");
  }
}

TEST_F(LaunchRecovery, AWorkingInterpreterIsNotSetUpAgainWhenTheBuildFails) {
  ASSERT_EQ(launch()["message"], "Ready");
  // A studio build whose server cannot be imported: the interpreter is fine, so the failure
  // is reported as it is and the runtime is left alone.
  const fs::path broken = tmp / "broken-app";
  fs::copy(fs::path(ZEFRA_SOURCE_DIR) / "studio-demo", broken, fs::copy_options::recursive);
  ASSERT_TRUE(write_file(broken / "backend" / "server.py", "raise SystemExit(3)\n"));
  state.child->take_and_stop();
  app = make_fake_app();
  app->set_resource_dir(broken);
  app->set_data_dir(data);
  fs::remove(runtime / "calls.log");
  run_boot(boot_context(*app, state), boot_settings);
  ASSERT_FALSE(app->events().empty());
  EXPECT_EQ(app->events().back()["message"], "Setup failed");
  EXPECT_FALSE(logged_starting("The private Python runtime cannot run"));
  EXPECT_TRUE(lines_of(runtime / "calls.log").empty()) << "uv ran again";
}

}  // namespace
}  // namespace zefra::testing
