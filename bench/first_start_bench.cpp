// The first backend start after provisioning against a later start of the same backend, and
// what compiling bytecode while installing costs the install step.
//
//   first_start_bench UV MODULES RUNS
//
// UV is a real uv (the pinned one of the tests). A generated package of MODULES modules
// (tests/fixtures/make_wheel.py) is the studio's one requirement, installed from its local
// wheel (--no-index --find-links, nothing fetched) into a fresh environment of the Debian
// interpreter (which sees Debian's uvicorn), by the shell's own install command line
// (uv_install_command, run through run_logged); the reference install is the same command
// without --compile-bytecode, as the shell ran it before. Then the backend is started by the
// shell's own launch (uvicorn serving a studio whose server imports the package) twice: the
// first start after the install, and a later one. A start is timed from the spawn to the
// first accepted connection on its port; its CPU time (user and system, read from /proc at
// that moment) is counted too, as a figure that other work on a shared machine disturbs less.
// Each run does both installs (in alternating order) and their starts. Prints, per run:
//   RESULT install_compiled_s / install_plain_s       the install step, with and without
//   RESULT first_compiled_s / later_compiled_s        the starts after the compiling install
//   RESULT first_plain_s / later_plain_s              the starts after the plain one
//   RESULT first_compiled_cpu_s ... later_plain_cpu_s their CPU times
// Exit status 77 when UV is not there, unless ZEFRA_REQUIRE_TEST_UV is set (make test, make
// bench): then 1.
//
// Python may write bytecode here as on a user's machine: PYTHONDONTWRITEBYTECODE is cleared,
// or a later start could never reuse what the first one compiled.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend/backend_launch.h"
#include "os/host_os.h"
#include "os/process/bounded_run.h"
#include "provision/run_logged.h"
#include "provision/torch_backend.h"
#include "provision/uv_command.h"
#include "support/fake_app.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";

double now_s() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

bool write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << text;
  return static_cast<bool>(out);
}

/// Runs a helper to its end; false (and why, on standard error) when it failed.
bool run(const std::string& program, std::vector<std::string> args) {
  auto ran = zefra::os::run_bounded(zefra::os::make_command(program, std::move(args)),
                                          600s);
  if (!ran) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), ran.error().c_str());
    return false;
  }
  if (!ran->status.success()) {
    std::fprintf(stderr, "%s failed (%s): %s\n", program.c_str(), ran->status.to_string().c_str(),
                 ran->err.c_str());
    return false;
  }
  return true;
}

/// CPU time (user and system) the process has used so far, from /proc/PID/stat.
std::optional<double> cpu_s(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields 3 to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) rest >> field;
  if (!(rest >> utime >> stime)) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The studio's server: importing it imports every module of the package, as a real studio's
// server imports its dependencies.
constexpr const char* kServer = R"py(import genpkg


async def app(scope, receive, send):
    if scope["type"] == "lifespan":
        while True:
            message = await receive()
            if message["type"] == "lifespan.startup":
                await send({"type": "lifespan.startup.complete"})
            elif message["type"] == "lifespan.shutdown":
                await send({"type": "lifespan.shutdown.complete"})
                return
    await send({"type": "http.response.start", "status": 200, "headers": []})
    await send({"type": "http.response.body", "body": b"ok"})
)py";

struct Bench {
  fs::path uv, root, studio, reqs;
  std::shared_ptr<zefra::testing::FakeApp> app = zefra::testing::make_fake_app();
  zefra::TorchBackendChoice choice;

  fs::path data(const std::string& name) const { return root / name; }
  static fs::path interpreter(const fs::path& data) { return data / ".venv" / "bin" / "python"; }

  /// A fresh environment in `data`, made without timing.
  bool fresh_environment(const fs::path& data) {
    fs::remove_all(data);
    fs::create_directories(data);
    return run(uv.string(), {"venv", "--quiet", "--python", kPython, "--system-site-packages",
                             (data / ".venv").string()});
  }

  /// The shell's install of the studio's requirements into `data`, without its bytecode
  /// compiling when `compile` is false; seconds, or nothing when it failed.
  std::optional<double> install(const fs::path& data, bool compile) {
    zefra::os::Command command =
        zefra::uv_install_command(zefra::os::kHostOs, uv, interpreter(data), data, choice,
                                  {"-r", reqs.string()});
    if (!compile) std::erase(command.args, std::string(zefra::kCompileBytecodeArg));
    const double t0 = now_s();
    auto done = zefra::run_logged(*app->reporter(), command);
    const double took = now_s() - t0;
    if (!done) {
      std::fprintf(stderr, "install: %s\n", done.error().text.c_str());
      for (const auto& line : app->logs()) std::fprintf(stderr, "  %s\n", line.c_str());
      return std::nullopt;
    }
    return took;
  }

  struct Start {
    double wall_s = 0;  // spawn -> first accepted connection
    double cpu_s = 0;   // the backend's CPU time by then
  };

  /// One start of the backend on `data`'s environment, by the shell's launch.
  std::optional<Start> start(const fs::path& data) {
    auto port = zefra::pick_free_port();
    if (!port) return std::nullopt;
    const double t0 = now_s();
    auto process = zefra::spawn_backend_process(app->reporter(), interpreter(data), studio, data,
                                                std::nullopt, *port);
    if (!process) {
      std::fprintf(stderr, "backend: %s\n", process.error().text.c_str());
      return std::nullopt;
    }
    std::optional<Start> took;
    while (now_s() - t0 < 120) {
      if (accepts(*port)) {
        const double wall = now_s() - t0;
        if (auto cpu = cpu_s(process->pid())) took = Start{wall, *cpu};
        break;
      }
      auto ended = process->try_wait();
      if (ended && ended->has_value()) break;
      std::this_thread::sleep_for(2ms);
    }
    if (!took) {
      std::fprintf(stderr, "backend: never listened\n");
      for (const auto& line : app->logs()) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    (void)process->kill();
    (void)process->wait();
    return took;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: first_start_bench UV MODULES RUNS\n");
    return 2;
  }
  Bench b;
  b.uv = argv[1];
  const std::string modules = argv[2];
  const int runs = std::max(1, std::atoi(argv[3]));
  if (!fs::is_regular_file(b.uv)) {
    std::fprintf(stderr, "no uv at %s (scripts/install-deps.sh --with-uv)\n", argv[1]);
    const char* required = std::getenv("ZEFRA_REQUIRE_TEST_UV");
    return required != nullptr && *required != '\0' && std::string(required) != "0" ? 1 : 77;
  }

  std::string templ = (fs::temp_directory_path() / "zefra-first-start-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  b.root = templ;
  // uv on this machine only: its cache here, no configuration of the user's, nothing
  // fetched; the install lines the shell would use for this machine otherwise.
  ::setenv("UV_CACHE_DIR", (b.root / "uv-cache").c_str(), 1);
  ::setenv("UV_NO_CONFIG", "1", 1);
  ::setenv("UV_OFFLINE", "1", 1);
  ::setenv("UV_PYTHON_DOWNLOADS", "never", 1);
  for (const char* name : {"UV_TORCH_BACKEND", "UV_COMPILE_BYTECODE", "PYTHONDONTWRITEBYTECODE",
                           "PYTHONPYCACHEPREFIX"}) {
    ::unsetenv(name);
  }
  b.choice = zefra::torch_backend_for(b.uv);

  const fs::path wheels = b.root / "wheels";
  b.studio = b.root / "studio";
  b.reqs = b.studio / "requirements.txt";
  bool ok = run(kPython, {std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/make_wheel.py",
                          wheels.string(), "genpkg", modules}) &&
            write_text(b.studio / "backend" / "__init__.py", "") &&
            write_text(b.studio / "backend" / "server.py", kServer) &&
            write_text(b.reqs, "--no-index\n--find-links " + wheels.string() + "\ngenpkg\n");
  // The wheel unpacked into uv's cache once, so every timed install starts from the same
  // cache.
  ok = ok && b.fresh_environment(b.data("warm")) && b.install(b.data("warm"), false);

  for (int i = 0; ok && i < runs; ++i) {
    for (int k = 0; ok && k < 2; ++k) {
      const bool compile = (i + k) % 2 == 0;
      const std::string kind = compile ? "compiled" : "plain";
      const fs::path data = b.data(kind);
      ok = b.fresh_environment(data);
      // The studio's own bytecode goes too: only the starts after an install are compared.
      fs::remove_all(b.studio / "backend" / "__pycache__");
      const auto installed = ok ? b.install(data, compile) : std::nullopt;
      const auto first = installed ? b.start(data) : std::nullopt;
      const auto later = first ? b.start(data) : std::nullopt;
      ok = later.has_value();
      if (!ok) break;
      std::printf(
          "run %d %-8s: install %.3f s, first start %.3f s (CPU %.3f s), later start %.3f s "
          "(CPU %.3f s)\n",
          i, kind.c_str(), *installed, first->wall_s, first->cpu_s, later->wall_s, later->cpu_s);
      std::printf("RESULT install_%s_s %.4f\n", kind.c_str(), *installed);
      std::printf("RESULT first_%s_s %.4f\n", kind.c_str(), first->wall_s);
      std::printf("RESULT later_%s_s %.4f\n", kind.c_str(), later->wall_s);
      std::printf("RESULT first_%s_cpu_s %.4f\n", kind.c_str(), first->cpu_s);
      std::printf("RESULT later_%s_cpu_s %.4f\n", kind.c_str(), later->cpu_s);
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(b.root, ec);
  return ok ? 0 : 1;
}
