// How soon a readiness wait notices the backend's port opening: the delay between the fake
// backend's listen() (stamped on the monotonic clock, shared by all processes) and
// wait_for_backend returning, over several starts. Each start opens its port at a different
// point in the poll cycle, so the spread covers the whole interval. Like uvicorn, the fake
// backend announces on standard error that it listens.
//
//   readiness_bench [runs] [poll-ms]      (defaults: 12 runs, 180 ms)
// Prints one "RESULT readiness_ms <ms>" line per run for the summary table.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/backend_launch.h"
#include "backend/child_slot.h"
#include "backend/wait_for_backend.h"
#include "support/fake_app.h"

namespace {

namespace fs = std::filesystem;

long long monotonic_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 12;
  const std::chrono::milliseconds poll(argc > 2 ? std::atoi(argv[2]) : 180);

  std::string templ = (fs::temp_directory_path() / "zefra-bench-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) return 1;
  const fs::path dir = templ;
  const fs::path stamp = dir / "listen.stamp";
  auto app = zefra::testing::make_fake_app();

  std::vector<double> delays_ms;
  for (int i = 0; i < runs; ++i) {
    // Listening 300 ms in, plus a step that walks across one poll interval.
    const long listen_after = 300 + (poll.count() * i) / std::max(runs, 1);
    {
      std::ofstream env(dir / "fake_backend.env");
      env << "FAKE_BACKEND_LISTEN_AFTER_MS=" << listen_after << '\n'
          << "FAKE_BACKEND_LISTEN_STAMP=" << stamp.string() << '\n'
          << "FAKE_BACKEND_ANNOUNCE=INFO:     Uvicorn running on http://127.0.0.1\\n\n";
    }
    fs::remove(stamp);
    auto port = zefra::pick_free_port();
    if (!port) {
      std::fprintf(stderr, "%s\n", port.error().text.c_str());
      return 1;
    }
    // Wired as a boot start wires it: the backend's error output rings the wait's bell.
    auto bell = std::make_shared<zefra::ReadinessBell>();
    auto process = zefra::spawn_backend_process(app->reporter(), ZEFRA_FAKE_BACKEND, dir, dir,
                                                std::nullopt, *port, bell);
    if (!process) {
      std::fprintf(stderr, "%s\n", process.error().text.c_str());
      return 1;
    }
    zefra::ChildSlot slot;
    slot.store_after_first_start(std::move(*process));
    auto ready = zefra::wait_for_backend(slot, *port, std::chrono::seconds(10), poll, bell.get());
    const long long returned = monotonic_ns();
    slot.take_and_stop();
    if (!ready) {
      std::fprintf(stderr, "run %d: %s\n", i, ready.error().text.c_str());
      return 1;
    }
    // The stamp is written just after listen(), so it can land a moment after the wait.
    long long listened = 0;
    for (int tries = 0; tries < 100 && !(std::ifstream(stamp) >> listened); ++tries) {
      ::usleep(10000);
    }
    if (listened == 0) {
      std::fprintf(stderr, "run %d: no listen stamp\n", i);
      return 1;
    }
    const double delay = static_cast<double>(returned - listened) / 1e6;
    delays_ms.push_back(delay);
    std::printf("run %2d: port opened %4ld ms after start, noticed %7.2f ms later\n", i,
                listen_after, delay);
    std::printf("RESULT readiness_ms %.3f\n", delay);
  }
  fs::remove_all(dir);
  if (delays_ms.empty()) return 0;

  std::sort(delays_ms.begin(), delays_ms.end());
  double sum = 0;
  for (double d : delays_ms) sum += d;
  std::printf(
      "poll interval %lld ms, %zu runs: min %.2f ms, median %.2f ms, mean %.2f ms, "
      "max %.2f ms\n",
      static_cast<long long>(poll.count()), delays_ms.size(), delays_ms.front(),
      delays_ms[delays_ms.size() / 2], sum / static_cast<double>(delays_ms.size()),
      delays_ms.back());
  return 0;
}
