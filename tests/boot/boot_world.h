#pragma once
// The world a boot-run or supervisor test runs in: a recording window shell with the backend
// state registered, a data folder, studio builds whose backend is the fake backend (told what
// to do through each build's settings file), and short timings.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/child_slot.h"
#include "boot/boot_context.h"
#include "common/settings.h"
#include "support/fake_app.h"
#include "support/scratch.h"

namespace zefra::testing {

using Knobs = std::vector<std::pair<std::string, std::string>>;

inline settings::BootSettings fast_settings() {
  using namespace std::chrono_literals;
  settings::BootSettings s = settings::default_boot_settings();
  s.timings = settings::Timings{5ms, 20ms, 3s, 2s, 40ms};
  // Test programs run side by side, each with its own data folder: each looks for its studio
  // port in a stretch of 80 ports of its own (programs started one after another have
  // neighbouring pids), so they seldom meet at one.
  s.first_studio_port = static_cast<std::uint16_t>(20000 + (::getpid() % 100) * 80);
  // Nothing here may leave the machine: addresses a test does not serve go nowhere.
  s.downloads.uv_url = "http://127.0.0.1:9/uv.tar.gz";
  for (auto& tool : s.downloads.ffmpeg_tools) {
    tool.urls = {"http://127.0.0.1:9/" + tool.name + "-1.zip",
                 "http://127.0.0.1:9/" + tool.name + "-2.zip"};
  }
  return s;
}

/// The context a boot run of the test gets: the fake's window, page bridge and folders,
/// `backend` (a copy shares its slot, flag and run count) and `gate`.
inline BootContext boot_context(FakeApp& app, const BackendChild& backend,
                                std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>()) {
  return BootContext{app.handle(), app.reporter(),
                     BootState{std::make_shared<BackendChild>(backend), std::move(gate),
                               app.folders()}};
}

class BootWorld : public ::testing::Test {
 public:
  TempDir tmp;
  std::filesystem::path app_root, packaged, data;
  std::shared_ptr<FakeApp> app = make_fake_app();
  BackendChild state;
  settings::BootSettings boot_settings = fast_settings();

  void SetUp() override {
    app_root = tmp / "app";
    packaged = app_root / "resources";
    data = tmp / "data";
    app->set_resource_dir(app_root);
    app->set_data_dir(data);
  }

  void TearDown() override { state.child->take_and_stop(); }

  /// A usable studio build at `dir` whose backend behaves as `knobs` say.
  static void make_build(const std::filesystem::path& dir, const Knobs& knobs,
                         const std::string& version = "2.0.0",
                         const std::string& requirements = "uvicorn\n") {
    std::filesystem::create_directories(dir / "backend");
    std::filesystem::create_directories(dir / "frontend");
    std::ofstream(dir / "backend" / "server.py") << "app = None\n";
    std::ofstream(dir / "backend" / "version.py") << "STUDIO_VERSION = \"" << version << "\"\n";
    std::ofstream(dir / "frontend" / "index.html") << "<!doctype html>\n";
    std::ofstream(dir / "requirements.txt") << requirements;
    std::ofstream env(dir / "fake_backend.env");
    for (const auto& [k, v] : knobs) env << k << "=" << v << "\n";
  }

  /// A data folder that takes the ready path: marker, interpreter (the fake backend), the
  /// requirements record of `requirements`, and a private FFmpeg.
  void make_ready_runtime(const std::string& requirements = "uvicorn\n") {
    std::filesystem::create_directories(data / ".venv" / "bin");
    std::filesystem::create_symlink(ZEFRA_FAKE_BACKEND, data / ".venv" / "bin" / "python");
    std::ofstream(data / ".runtime_ready_v1") << "ok";
    std::ofstream(data / ".installed_reqs.txt") << requirements;
    std::filesystem::create_directories(data / "runtime" / "ffmpeg");
    for (const char* tool : {"ffmpeg", "ffprobe"}) {
      std::ofstream(data / "runtime" / "ffmpeg" / tool) << "#!/bin/sh\n";
      std::filesystem::permissions(data / "runtime" / "ffmpeg" / tool,
                                   std::filesystem::perms(0755));
    }
  }

  /// Knobs for a backend that listens at once and records its start in `record`.
  Knobs listening(const std::string& record) const {
    return {{"FAKE_BACKEND_LISTEN_AFTER_MS", "0"},
            {"FAKE_BACKEND_RECORD", (tmp / record).string()}};
  }
  Knobs exiting(int code, const std::string& record) const {
    return {{"FAKE_BACKEND_EXIT_AFTER_MS", "0"},
            {"FAKE_BACKEND_EXIT_CODE", std::to_string(code)},
            {"FAKE_BACKEND_RECORD", (tmp / record).string()}};
  }
  Knobs never_listening(const std::string& record) const {
    return {{"FAKE_BACKEND_RECORD", (tmp / record).string()}};
  }

  /// What the fake backend recorded of its start, or null when it never started.
  nlohmann::json record(const std::string& name) const {
    std::ifstream in(tmp / name);
    if (!in) return nullptr;
    return nlohmann::json::parse(in, nullptr, false);
  }
  /// The --port argument a recorded backend was given.
  static std::string port_of(const nlohmann::json& rec) {
    const auto& argv = rec.at("argv");
    for (std::size_t i = 0; i + 1 < argv.size(); ++i) {
      if (argv[i] == "--port") return argv[i + 1].get<std::string>();
    }
    return {};
  }

  std::vector<int> steps() {
    std::vector<int> out;
    for (const auto& e : app->events()) {
      if (e["pct"].is_number()) out.push_back(e["pct"].get<int>());
    }
    return out;
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const auto& e : app->events()) {
      if (e["error"].is_string()) out.push_back(e["error"].get<std::string>());
    }
    return out;
  }
  bool logged(const std::string& line) {
    for (const auto& l : app->logs()) {
      if (l == line) return true;
    }
    return false;
  }
  /// The studio address of the Ready event, or empty.
  std::string final_url() {
    const auto ready = event_with(app->events(), "url");
    return ready.is_null() ? std::string() : ready["url"].get<std::string>();
  }
};

}  // namespace zefra::testing
