// `make bench`: every figure of the shell beside a reference measured in the same run on the
// same machine, printed as one table (median of the runs, with min and max).
//
//   shell_bench [--tiny] [--runs N] [--lines N] [--only GROUP]... [--shell PATH]
//
// --shell measures another build of the shell (an older commit's release binary, say) with
// the same references, so before and after come from one machine and one harness.
//
// Groups (all by default):
//   paint      launcher first paint and idle memory, against a bare WebKitGTK window showing
//              the same page (bench/bare_webkit.c). First paint is the card's colour at the
//              card's position, read from the X server with XGetImage.
//   launch     warm launch of the shipped shell with a trivial studio under the real uvicorn
//              (bench/studio): exec -> window requests the studio page; the port listening ->
//              that request; idle CPU while the studio is shown (against the bare program
//              showing the same page); N backend error-output lines -> all in backend.log
//              (the studio page is shown and gets none of them), and the memory growth
//              meanwhile (the shell process, and with its WebKit processes).
//   logbox     N lines in the launcher's log box (bench/log_box_bench.cpp).
//   readiness  the readiness wait alone: port listening -> noticed (bench/readiness_bench.cpp).
//   size       the stripped release binary.
//   firststart the first backend start after provisioning against a later start of the same
//              backend, and the install step with bytecode compiled against the same install
//              without (bench/first_start_bench.cpp; the pinned real uv of the tests installing
//              a generated package from a local wheel, with the shell's own command line).
// --tiny runs each once at a small size (the CTest smoke runs). Exit status 0 when every
// figure asked for was produced, 77 when a display is needed and there is none, or when only
// firststart was asked for and the pinned uv is not installed (unless ZEFRA_REQUIRE_TEST_UV
// is set: then its figures are missing).
//
// Memory is the proportional resident memory (PSS) of the shell and its WebKit helper
// processes (the backend and its children excluded), except where a row says the shell
// process alone; CPU is the time the same processes spent on a CPU (schedstat).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/process/child_run.h"
#include "os/process/process.h"
#include "window/gtk/web_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zefra::os::Process;

// ---- Options ---------------------------------------------------------------------------

struct Options {
  bool tiny = false;
  int runs = 5;
  int lines = 100000;
  std::set<std::string> only;
  std::string shell = ZEFRA_SHELL_EXE;        // --shell: another build of the shell, to compare
  std::chrono::milliseconds settle = 3000ms;  // after first paint / studio, before idle figures
  std::chrono::milliseconds cpu_window = 5000ms;
  bool wants(const std::string& group) const { return only.empty() || only.contains(group); }
};

// ---- Clock, numbers, files ---------------------------------------------------------------

long long now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::optional<long long> read_number(const fs::path& p) {
  std::ifstream in(p);
  long long v = 0;
  if (in >> v) return v;
  return std::nullopt;
}

struct Stats {
  std::vector<double> v;
  bool empty() const { return v.empty(); }
  double median() const {
    auto s = v;
    std::sort(s.begin(), s.end());
    const std::size_t n = s.size();
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  }
  double min() const { return *std::min_element(v.begin(), v.end()); }
  double max() const { return *std::max_element(v.begin(), v.end()); }
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// ---- Processes ---------------------------------------------------------------------------

std::optional<Process> start(const std::string& program, std::vector<std::string> args,
                             std::vector<std::pair<std::string, std::string>> env = {},
                             std::optional<fs::path> cwd = {}) {
  zefra::os::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.env_set = std::move(env);
  cmd.cwd = std::move(cwd);
  cmd.stdin_mode = zefra::os::Stdio::Null;
  cmd.stdout_mode = zefra::os::Stdio::Null;
  cmd.stderr_mode = zefra::os::Stdio::Null;
  cmd.lifeline = false;  // the bench stops what it starts (see stop())
  auto p = zefra::os::spawn(cmd);
  if (!p) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(),
                 zefra::os::start_failure_text(p.error()).c_str());
    return std::nullopt;
  }
  return std::move(*p);
}

/// Runs a helper to its end (within `limit`) and returns its standard output ("" when it
/// failed).
std::string run_output(const std::string& program, std::vector<std::string> args,
                       std::chrono::milliseconds limit = 1800s) {
  zefra::os::Command cmd = zefra::os::make_command(program, std::move(args));
  cmd.stdin_mode = zefra::os::Stdio::Null;
  cmd.stdout_mode = zefra::os::Stdio::Piped;
  cmd.lifeline = false;
  zefra::os::ChildRunOptions options;
  options.deadline = limit;
  options.out.capture_max = std::string::npos;
  auto run = zefra::os::run_child(cmd, options);
  if (!run) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), run.error().text.c_str());
    return {};
  }
  if (!run->status.success()) {
    std::fprintf(stderr, "%s failed (%s)\n", program.c_str(), run->status.to_string().c_str());
  }
  return std::move(run->out);
}

std::vector<double> results(const std::string& output, const std::string& key) {
  std::vector<double> values;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag, name;
    double value = 0;
    if (words >> tag >> name >> value && tag == "RESULT" && name == key) values.push_back(value);
  }
  return values;
}

std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[std::stoi(name)] = ppid;
  }
  return out;
}

std::string cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

bool is_backend(pid_t pid) {
  return cmdline(pid).find(" uvicorn ") != std::string::npos;
}

/// `root` and its descendants, leaving out the backend and everything below it.
std::vector<pid_t> shell_tree(pid_t root) {
  const auto map = parents();
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, ppid] : map) {
      if (ppid == tree[i] && !is_backend(pid)) tree.push_back(pid);
    }
  }
  return tree;
}

std::optional<pid_t> backend_of(pid_t shell) {
  for (const auto& [pid, ppid] : parents()) {
    if (ppid == shell && is_backend(pid)) return pid;
  }
  return std::nullopt;
}

/// Proportional resident memory of one process in MB.
double process_pss_mb(pid_t pid) {
  long long kb = 0;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Pss:")) kb += std::atoll(line.c_str() + 4);
  }
  return static_cast<double>(kb) / 1024.0;
}

/// Proportional resident memory (PSS) of the tree in MB: pages shared between the shell and
/// its WebKit processes are counted once, not once per process.
double pss_mb(pid_t root) {
  double mb = 0;
  for (pid_t pid : shell_tree(root)) mb += process_pss_mb(pid);
  return mb;
}

/// Nanoseconds the tree's threads have spent on a CPU.
long long cpu_ns(pid_t root) {
  long long total = 0;
  for (pid_t pid : shell_tree(root)) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      if (auto v = read_number(task.path() / "schedstat")) total += *v;
    }
  }
  return total;
}

/// CPU the tree of `root` uses while left alone: after the settling time, over the CPU
/// window, in percent of one core.
double idle_cpu_pct(pid_t root, const Options& o) {
  std::this_thread::sleep_for(o.settle);
  const long long c0 = cpu_ns(root);
  const long long w0 = now_ns();
  std::this_thread::sleep_for(o.cpu_window);
  return 100.0 * static_cast<double>(cpu_ns(root) - c0) / static_cast<double>(now_ns() - w0);
}

/// SIGTERM, then SIGKILL after a while; leftovers of the tree are killed too.
void stop(Process& p) {
  const auto tree = shell_tree(p.pid());
  std::vector<pid_t> all = tree;
  if (auto b = backend_of(p.pid())) all.push_back(*b);
  ::kill(p.pid(), SIGTERM);
  // After 10 s the group is killed and the shell reaped.
  (void)zefra::os::wait_child(p, 10s);
  for (pid_t pid : all) {
    if (pid != p.pid()) ::kill(pid, SIGKILL);
  }
}

// ---- HTTP on loopback ---------------------------------------------------------------------

struct Reply {
  int status = 0;
  std::string body;
};

Reply http_get(int port, const std::string& path) {
  Reply reply;
  zefra::os::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return reply;
  }
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) < 0) return reply;
  const std::string text = zefra::os::read_to_end(fd);
  if (text.size() > 12) reply.status = std::atoi(text.c_str() + 9);
  const auto body = text.find("\r\n\r\n");
  if (body != std::string::npos) reply.body = text.substr(body + 4);
  return reply;
}

int backend_port(pid_t backend) {
  std::istringstream words(cmdline(backend));
  for (std::string w; words >> w;) {
    if (w == "--port" && words >> w) return std::atoi(w.c_str());
  }
  return 0;
}

// ---- X -------------------------------------------------------------------------------------

int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

class X {
 public:
  X() : dpy_(XOpenDisplay(nullptr)) {
    if (!dpy_) return;
    XSetErrorHandler(ignore_x_errors);
    pid_atom_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    root_ = DefaultRootWindow(dpy_);
  }
  ~X() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  std::optional<pid_t> pid_of(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::optional<pid_t> pid;
    if (XGetWindowProperty(dpy_, w, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && format == 32) {
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  /// The visible top-level window of `pid` at least `min_width` wide.
  std::optional<Window> window_of(pid_t pid, int min_width = 1000) {
    Window root_ret, parent;
    Window* children = nullptr;
    unsigned int n = 0;
    std::optional<Window> found;
    if (!XQueryTree(dpy_, root_, &root_ret, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy_, children[i], &a)) continue;
      if (a.map_state != IsViewable || a.width < min_width) continue;
      if (pid_of(children[i]) == pid) found = children[i];
    }
    if (children) XFree(children);
    return found;
  }

  /// The colour at (x, y) of `w` as 0xRRGGBB, read from the server.
  std::optional<unsigned long> pixel(Window w, int x, int y) {
    XImage* img = XGetImage(dpy_, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return p & 0xffffff;
  }

  void watch_maps() {
    XSelectInput(dpy_, root_, SubstructureNotifyMask);
    XSync(dpy_, False);
    drain([](const XEvent&) {});
  }

  /// Handles every pending event; waits up to `timeout` for the first.
  void drain(const std::function<void(const XEvent&)>& handle,
             std::chrono::milliseconds timeout = 0ms) {
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    if (!XPending(dpy_)) ::poll(&p, 1, static_cast<int>(timeout.count()));
    while (XPending(dpy_)) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      handle(ev);
    }
  }

 private:
  Display* dpy_;
  Atom pid_atom_ = 0;
  Window root_ = 0;
};

// ---- Figures -----------------------------------------------------------------------------

struct Row {
  Row(std::string f, std::string u) : figure(std::move(f)), unit(std::move(u)) {}
  std::string figure;
  std::string unit;
  Stats measured;
  std::string reference_name;
  Stats reference;
  enum class Compare { Nothing, Ratio, Difference } compare = Compare::Nothing;
  std::string goal;
  std::string note;
};

// The card's surface colour, and a point in the card's padding: the 480 px card is centred in
// the 1440 x 900 window and spans its middle height.
constexpr unsigned long kCardColour = 0x141416;
constexpr int kCardX = (1440 - 480) / 2 + 10;
constexpr int kCardY = 900 / 2;

struct PaintRun {
  std::optional<double> paint_s;
  std::optional<double> idle_mb;
};

PaintRun first_paint(X& x, const Options& o, const std::string& program,
                     std::vector<std::string> args, const fs::path& cwd,
                     std::vector<std::pair<std::string, std::string>> env = {}) {
  PaintRun r;
  const long long t0 = now_ns();
  auto p = start(program, std::move(args), std::move(env), cwd);
  if (!p) return r;
  const long long deadline = t0 + 30'000'000'000LL;
  while (now_ns() < deadline) {
    if (auto w = x.window_of(p->pid())) {
      if (x.pixel(*w, kCardX, kCardY) == kCardColour) {
        r.paint_s = static_cast<double>(now_ns() - t0) / 1e9;
        break;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  if (r.paint_s) {
    std::this_thread::sleep_for(o.settle);
    r.idle_mb = pss_mb(p->pid());
  } else {
    std::fprintf(stderr, "%s: the card never appeared\n", program.c_str());
  }
  stop(*p);
  return r;
}

/// The data folder of a warm launch: runtime ready, FFmpeg in place, the bench studio in the
/// override slot, and the stamping interpreter.
std::vector<std::pair<std::string, std::string>> prepare_warm(const fs::path& root) {
  const fs::path data = root / "data" / "studio.vantle.desktop";
  fs::create_directories(root / "home");
  fs::create_directories(root / "stamps");
  fs::create_directories(data / ".venv" / "bin");
  fs::create_directories(data / "runtime" / "ffmpeg");
  fs::copy_file(BENCH_PYTHON_EXE, data / ".venv" / "bin" / "python");
  std::ofstream(data / ".runtime_ready_v1") << "ok";
  for (const char* tool : {"ffmpeg", "ffprobe"}) {
    const fs::path t = data / "runtime" / "ffmpeg" / tool;
    std::ofstream(t) << "#!/bin/sh\necho " << tool << " bench\n";
    fs::permissions(t, fs::perms(0755));
  }
  fs::copy(fs::path(ZEFRA_SOURCE_DIR) / "bench" / "studio", data / "studio_override",
           fs::copy_options::recursive);
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(data / "studio_override", ec)) {
    if (e.path().filename() == "__pycache__") fs::remove_all(e.path(), ec);
  }
  return {{"HOME", (root / "home").string()},
          {"XDG_DATA_HOME", (root / "data").string()},
          {"ZEFRA_BENCH_STAMPS", (root / "stamps").string()}};
}

struct LaunchRun {
  std::optional<double> launch_ms, reference_ms, overhead_ms, listen_to_get_ms;
  std::optional<double> idle_cpu_pct, flood_s, flood_null_s, flood_growth_mb, tree_growth_mb;
  long long file_lines = 0;  // flood lines backend.log got
};

/// The flood lines ("flood <i>", "flood end") in the data folder's backend.log, once its
/// writer has caught up with the end line (or after a few seconds).
/// Whether the last line of `file` ends with `tail` (reads only the file's end).
bool log_ends_with(const fs::path& file, std::string_view tail) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  const std::streamoff want = static_cast<std::streamoff>(tail.size()) + 1;
  if (size < want) return false;
  in.seekg(size - want);
  std::string end(static_cast<std::size_t>(want), '\0');
  in.read(end.data(), want);
  return in && end == std::string(tail) + "\n";
}

long long flood_lines_in_log(const fs::path& root) {
  const fs::path log = root / "data" / "studio.vantle.desktop" / "logs" / "backend.log";
  const long long deadline = now_ns() + 5'000'000'000LL;
  long long count = 0;
  do {
    count = 0;
    bool ended = false;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find(" flood ");
      if (at == std::string::npos) continue;
      ++count;
      ended = ended || line.compare(at, std::string::npos, " flood end") == 0;
    }
    if (ended) break;
    std::this_thread::sleep_for(50ms);
  } while (now_ns() < deadline);
  return count;
}

LaunchRun warm_launch(X& x, const Options& o, const fs::path& root,
                      const std::vector<std::pair<std::string, std::string>>& env) {
  LaunchRun r;
  const fs::path stamps = root / "stamps";
  for (const auto& e : fs::directory_iterator(stamps)) fs::remove(e.path());
  fs::remove_all(root / "data" / "studio.vantle.desktop" / "logs");
  x.watch_maps();
  const long long t0 = now_ns();
  auto p = start(o.shell, {}, env, root);
  if (!p) return r;
  std::optional<long long> mapped;
  const long long deadline = t0 + 60'000'000'000LL;
  while (now_ns() < deadline && !fs::exists(stamps / "get.ns")) {
    x.drain(
        [&](const XEvent& ev) {
          if (ev.type == MapNotify && !mapped && !ev.xmap.override_redirect &&
              x.pid_of(ev.xmap.window) == p->pid()) {
            mapped = now_ns();
          }
        },
        2ms);
  }
  const auto spawned = read_number(stamps / "spawn.ns");
  const auto listened = read_number(stamps / "listen.ns");
  const auto got = read_number(stamps / "get.ns");
  if (!mapped || !spawned || !listened || !got) {
    std::fprintf(stderr, "warm launch: missing a moment (map %d spawn %d listen %d get %d)\n",
                 mapped.has_value(), spawned.has_value(), listened.has_value(), got.has_value());
    // What the shell itself wrote says where the launch stopped.
    std::ifstream shell_log(root / "data" / "studio.vantle.desktop" / "logs" / "shell.log");
    for (std::string line; std::getline(shell_log, line);) {
      std::fprintf(stderr, "  shell.log: %s\n", line.c_str());
    }
    stop(*p);
    return r;
  }
  r.launch_ms = static_cast<double>(*got - t0) / 1e6;
  r.reference_ms = static_cast<double>(*mapped - t0 + 250'000'000LL + (*listened - *spawned)) / 1e6;
  r.overhead_ms = *r.launch_ms - *r.reference_ms;
  r.listen_to_get_ms = static_cast<double>(*got - *listened) / 1e6;

  // Idle while the studio is shown.
  r.idle_cpu_pct = idle_cpu_pct(p->pid(), o);

  // The flood, then the same lines to /dev/null.
  const auto backend = backend_of(p->pid());
  const int port = backend ? backend_port(*backend) : 0;
  const double idle_mb = process_pss_mb(p->pid());
  const double idle_tree_mb = pss_mb(p->pid());
  double peak_mb = idle_mb;
  double peak_tree_mb = idle_tree_mb;
  const std::string n = std::to_string(o.lines);
  // The studio page never gets the shell's lines: the flood has gone through the shell once
  // its last line is in backend.log.
  const fs::path log = root / "data" / "studio.vantle.desktop" / "logs" / "backend.log";
  if (port > 0 && http_get(port, "/bench/flood?n=" + n).status == 200) {
    const long long flood_deadline = now_ns() + 300'000'000'000LL;
    std::optional<long long> done;
    while (now_ns() < flood_deadline && !done) {
      peak_mb = std::max(peak_mb, process_pss_mb(p->pid()));
      peak_tree_mb = std::max(peak_tree_mb, pss_mb(p->pid()));
      if (log_ends_with(log, " flood end")) done = now_ns();
      else std::this_thread::sleep_for(10ms);
    }
    const Reply reply = http_get(port, "/bench/flood-result");
    const auto j = nlohmann::json::parse(reply.body, nullptr, false);
    if (done && reply.status == 200 && j.is_object()) {
      r.flood_s = static_cast<double>(*done - j.value("start", 0LL)) / 1e9;
    }
    r.flood_growth_mb = peak_mb - idle_mb;
    r.tree_growth_mb = peak_tree_mb - idle_tree_mb;
    const Reply null_reply = http_get(port, "/bench/flood-null?n=" + n);
    const auto k = nlohmann::json::parse(null_reply.body, nullptr, false);
    if (null_reply.status == 200 && k.is_object()) {
      r.flood_null_s = static_cast<double>(k.value("ns", 0LL)) / 1e9;
    }
  }
  if (!r.flood_s) std::fprintf(stderr, "warm launch: the flood never fully reached backend.log\n");
  if (r.flood_s) r.file_lines = flood_lines_in_log(root);
  stop(*p);
  return r;
}

/// The bare WebKitGTK program showing the bench studio's page from its file: CPU while idle,
/// measured like the shell's (after the same settling time, over the same window).
std::optional<double> bare_idle_cpu(X& x, const Options& o, std::vector<std::string> args,
                                    const fs::path& cwd) {
  const fs::path page = fs::path(ZEFRA_SOURCE_DIR) / "bench" / "studio" / "frontend" / "index.html";
  args.push_back(page.string());
  auto p = start(BENCH_BARE_EXE, std::move(args), {}, cwd);
  if (!p) return std::nullopt;
  std::optional<double> pct;
  const long long deadline = now_ns() + 30'000'000'000LL;
  while (now_ns() < deadline && !x.window_of(p->pid())) std::this_thread::sleep_for(5ms);
  if (x.window_of(p->pid())) {
    pct = idle_cpu_pct(p->pid(), o);
  } else {
    std::fprintf(stderr, "bare WebKitGTK: no window for the studio page\n");
  }
  stop(*p);
  return pct;
}

// ---- The table ---------------------------------------------------------------------------

std::string cell(const Stats& s, const std::string& unit) {
  if (s.empty()) return "-";
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.3g %s [%.3g .. %.3g]", s.median(), unit.c_str(), s.min(),
                s.max());
  return buf;
}

void print_table(const std::vector<Row>& rows, const Options& o, const std::string& load_start,
                 const std::string& load_end) {
  std::printf("\nVantle Studio shell benchmarks: median [min .. max] of %d run(s)%s\n", o.runs,
              o.tiny ? " (tiny smoke size)" : "");
  std::printf("load average at start %s, at end %s\n\n", load_start.c_str(), load_end.c_str());
  std::printf("| %-52s | %-30s | %-44s | %-15s | %-17s |\n", "figure", "measured", "reference",
              "ratio / diff", "goal");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(32, '-').c_str(),
              std::string(46, '-').c_str(), std::string(17, '-').c_str(),
              std::string(19, '-').c_str());
  for (const auto& row : rows) {
    std::string ref = row.reference_name;
    if (!row.reference.empty()) {
      if (!ref.empty()) ref.push_back(' ');
      ref.append(cell(row.reference, row.unit));
    }
    if (ref.empty()) ref = "-";
    std::string cmp = "-";
    if (!row.measured.empty() && !row.reference.empty()) {
      char buf[64];
      if (row.compare == Row::Compare::Ratio) {
        std::snprintf(buf, sizeof buf, "%.2f", row.measured.median() / row.reference.median());
        cmp = buf;
      } else if (row.compare == Row::Compare::Difference) {
        std::snprintf(buf, sizeof buf, "%+.3g %s", row.measured.median() - row.reference.median(),
                      row.unit.c_str());
        cmp = buf;
      }
    }
    std::printf("| %-52s | %-30s | %-44s | %-15s | %-17s |\n", row.figure.c_str(),
                cell(row.measured, row.unit).c_str(), ref.c_str(), cmp.c_str(), row.goal.c_str());
    if (!row.note.empty()) std::printf("|   %-50s |\n", row.note.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  bool runs_given = false, lines_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tiny") {
      o.tiny = true;
    } else if (a == "--runs" && i + 1 < argc) {
      o.runs = std::max(1, std::atoi(argv[++i]));
      runs_given = true;
    } else if (a == "--lines" && i + 1 < argc) {
      o.lines = std::max(1, std::atoi(argv[++i]));
      lines_given = true;
    } else if (a == "--only" && i + 1 < argc) {
      o.only.insert(argv[++i]);
    } else if (a == "--shell" && i + 1 < argc) {
      o.shell = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: shell_bench [--tiny] [--runs N] [--lines N] [--only GROUP] [--shell PATH]\n");
      return 2;
    }
  }
  if (o.tiny) {
    if (!runs_given) o.runs = 1;
    if (!lines_given) o.lines = 200;
    o.settle = 300ms;
    o.cpu_window = 500ms;
  }
  const bool needs_display = o.wants("paint") || o.wants("launch") || o.wants("logbox");
  if (needs_display && std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "shell_bench needs a display (run it under xvfb-run)\n");
    return 77;
  }

  std::string scratch_t = (fs::temp_directory_path() / "zefra-shell-bench-XXXXXX").string();
  if (::mkdtemp(scratch_t.data()) == nullptr) return 1;
  const fs::path scratch = scratch_t;
  const std::string load_start = load_average();
  const fs::path launcher = fs::path(ZEFRA_SOURCE_DIR) / "launcher-ui" / "index.html";
  // The shell runs its web process in WebKit's sandbox wherever the sandbox can start; the
  // bare program does the same here, or the comparison would credit the shell's safety to
  // its cost.
  const bool sandbox = zefra::window::gtk::sandbox_usable(zefra::window::gtk::kBwrapPath,
                                                            zefra::window::gtk::kDbusProxyPath)
                           .has_value();
  std::vector<std::string> bare_args;
  if (sandbox) bare_args.push_back("--sandbox");
  std::vector<Row> rows;
  bool complete = true;
  auto need = [&](const Stats& s, const char* what) {
    if (s.v.size() < static_cast<std::size_t>(o.runs)) {
      std::fprintf(stderr, "missing figures: %s (%zu of %d runs)\n", what, s.v.size(), o.runs);
      complete = false;
    }
  };

  std::optional<X> x;
  if (needs_display) {
    x.emplace();
    if (!x->ok()) {
      std::fprintf(stderr, "cannot open the display\n");
      return 1;
    }
  }

  if (o.wants("paint")) {
    // The shipped binary alone in a folder without a studio build: the boot run fails at once
    // and the launcher stays, idle, on the same page the bare program shows.
    const fs::path lone = scratch / "lone";
    fs::create_directories(lone / "home");
    fs::copy_file(o.shell, lone / "vantle-studio");
    Row paint{"launcher first paint (exec -> card drawn)", "s"};
    paint.reference_name = sandbox ? "bare WebKitGTK (sandboxed)" : "bare WebKitGTK";
    paint.compare = Row::Compare::Ratio;
    paint.goal = "ratio <= 1.05";
    Row idle{"idle memory (PSS, with WebKit procs), launcher shown", "MB"};
    idle.reference_name = paint.reference_name;
    idle.compare = Row::Compare::Ratio;
    idle.goal = "ratio <= 1.10";
    for (int i = 0; i < o.runs; ++i) {
      // Its own home and data folder: a shell the user (or another test) has open on theirs
      // holds the instance lock, and this one would only raise that window and leave.
      const auto s = first_paint(*x, o, (lone / "vantle-studio").string(), {}, lone,
                                 {{"HOME", (lone / "home").string()},
                                  {"XDG_DATA_HOME", (lone / "data").string()}});
      auto args = bare_args;
      args.push_back(launcher.string());
      const auto b = first_paint(*x, o, BENCH_BARE_EXE, std::move(args), scratch);
      if (s.paint_s) paint.measured.v.push_back(*s.paint_s);
      if (s.idle_mb) idle.measured.v.push_back(*s.idle_mb);
      if (b.paint_s) paint.reference.v.push_back(*b.paint_s);
      if (b.idle_mb) idle.reference.v.push_back(*b.idle_mb);
    }
    need(paint.measured, "first paint");
    need(paint.reference, "bare first paint");
    need(idle.measured, "idle memory");
    need(idle.reference, "bare idle memory");
    rows.push_back(paint);
    rows.push_back(idle);
  }

  if (o.wants("launch")) {
    const fs::path root = scratch / "warm";
    const auto env = prepare_warm(root);
    Row launch{"warm launch: exec -> window requests the studio", "ms"};
    launch.reference_name = "map + 250 + spawn->listen";
    launch.compare = Row::Compare::Difference;
    launch.goal = "overhead <= 40 ms";
    Row overhead{"  its overhead (per-run difference)", "ms"};
    Row ready{"port listening -> window requests the studio", "ms"};
    ready.goal = "<= 40 ms";
    ready.note = "(an upper bound of: readiness noticed -> request)";
    Row cpu{"idle CPU while the studio is shown", "%"};
    cpu.reference_name = "bare WebKitGTK, same page";
    cpu.compare = Row::Compare::Difference;
    cpu.goal = "<= 0.5 %";
    const std::string n = std::to_string(o.lines);
    Row flood{n + " backend stderr lines -> all in backend.log (studio shown)", "s"};
    flood.reference_name = "same lines to /dev/null";
    flood.compare = Row::Compare::Difference;
    flood.goal = "<= 1.0 s total";
    Row growth{"shell process memory growth during that flood", "MB"};
    growth.reference_name = "idle shell (studio shown)";
    growth.goal = "<= 20 MB";
    Row tree_growth{"  with its WebKit processes", "MB"};
    tree_growth.reference_name = "idle, the same processes";
    long long file_lines = 0, sent = 0;
    for (int i = 0; i < o.runs; ++i) {
      const auto r = warm_launch(*x, o, root, env);
      if (r.launch_ms) launch.measured.v.push_back(*r.launch_ms);
      if (r.reference_ms) launch.reference.v.push_back(*r.reference_ms);
      if (r.overhead_ms) overhead.measured.v.push_back(*r.overhead_ms);
      if (r.listen_to_get_ms) ready.measured.v.push_back(*r.listen_to_get_ms);
      if (r.idle_cpu_pct) cpu.measured.v.push_back(*r.idle_cpu_pct);
      if (r.flood_s) flood.measured.v.push_back(*r.flood_s);
      if (r.flood_null_s) flood.reference.v.push_back(*r.flood_null_s);
      if (r.flood_growth_mb) growth.measured.v.push_back(*r.flood_growth_mb);
      if (r.tree_growth_mb) tree_growth.measured.v.push_back(*r.tree_growth_mb);
      if (auto bare = bare_idle_cpu(*x, o, bare_args, root)) cpu.reference.v.push_back(*bare);
      file_lines += r.file_lines;
      if (r.flood_s) sent += o.lines + 1;
    }
    flood.note = "over all runs backend.log got " + std::to_string(file_lines) + " of " +
                 std::to_string(sent) + " lines (the studio page gets none of them)";
    for (const Row* row : {&launch, &ready, &cpu, &flood, &growth})
      need(row->measured, row->figure.c_str());
    need(launch.reference, "warm launch reference");
    need(flood.reference, "flood reference");
    need(cpu.reference, "bare idle CPU");
    rows.insert(rows.end(), {launch, overhead, ready, cpu, flood, growth, tree_growth});
  }

  if (o.wants("readiness")) {
    Row ready{"readiness wait alone: port listening -> noticed", "ms"};
    ready.goal = "a few ms";
    const int runs = o.tiny ? o.runs : std::max(o.runs, 5);
    ready.measured.v =
        results(run_output(BENCH_READINESS_EXE, {std::to_string(runs), "180"}), "readiness_ms");
    ready.note =
        "(fake backend announcing on stderr, 180 ms poll, " + std::to_string(runs) + " runs)";
    need(ready.measured, "readiness");
    rows.push_back(ready);
  }

  if (o.wants("logbox")) {
    Row box{std::to_string(o.lines) + " lines in the launcher's log box (page time)", "s"};
    box.goal = "<= 2 s, text exact";
    int exact = 0;
    for (int i = 0; i < o.runs; ++i) {
      const std::string out =
          run_output(BENCH_LOG_BOX_EXE, {launcher.string(), std::to_string(o.lines)});
      for (double ms : results(out, "log_box_ms")) box.measured.v.push_back(ms / 1000.0);
      for (double e : results(out, "log_box_exact")) exact += e == 1.0;
    }
    box.note =
        "box text exact in " + std::to_string(exact) + " of " + std::to_string(o.runs) + " runs";
    need(box.measured, "log box");
    if (exact != o.runs) complete = false;
    rows.push_back(box);
  }

  if (o.wants("firststart")) {
    const int modules = o.tiny ? 200 : 2000;
    const std::string m = std::to_string(modules);
    Row first{"first backend start after provisioning", "s"};
    first.reference_name = "a later start";
    first.compare = Row::Compare::Ratio;
    first.goal = "ratio <= 1.1";
    first.note = "(uvicorn + " + m + " generated modules; spawn -> port open)";
    Row first_cpu{"  its CPU time", "s"};
    first_cpu.reference_name = "a later start's";
    first_cpu.compare = Row::Compare::Ratio;
    Row before{"  the same, installed without compiling (before)", "s"};
    before.reference_name = first.reference_name;
    before.compare = Row::Compare::Ratio;
    Row before_cpu{"    its CPU time", "s"};
    before_cpu.reference_name = first_cpu.reference_name;
    before_cpu.compare = Row::Compare::Ratio;
    Row install{"install step: uv pip install -r, compiling bytecode", "s"};
    install.reference_name = "without compiling";
    install.compare = Row::Compare::Difference;
    install.goal = "(its extra time)";
    install.note = "(the pinned uv, a local wheel, --no-index)";
    const char* required = std::getenv("ZEFRA_REQUIRE_TEST_UV");
    const bool must = required != nullptr && *required != '\0' && std::string(required) != "0";
    if (!fs::is_regular_file(BENCH_UV) && !must) {
      std::fprintf(stderr, "firststart: no pinned uv at %s (scripts/install-deps.sh --with-uv)\n",
                   BENCH_UV);
      if (o.only == std::set<std::string>{"firststart"}) return 77;
    } else {
      const std::string out =
          run_output(BENCH_FIRST_START_EXE, {BENCH_UV, m, std::to_string(o.runs)});
      first.measured.v = results(out, "first_compiled_s");
      first.reference.v = results(out, "later_compiled_s");
      first_cpu.measured.v = results(out, "first_compiled_cpu_s");
      first_cpu.reference.v = results(out, "later_compiled_cpu_s");
      before.measured.v = results(out, "first_plain_s");
      before.reference.v = results(out, "later_plain_s");
      before_cpu.measured.v = results(out, "first_plain_cpu_s");
      before_cpu.reference.v = results(out, "later_plain_cpu_s");
      install.measured.v = results(out, "install_compiled_s");
      install.reference.v = results(out, "install_plain_s");
      for (const Row* row : {&first, &first_cpu, &before, &before_cpu, &install}) {
        need(row->measured, row->figure.c_str());
        need(row->reference, (row->figure + " (reference)").c_str());
      }
      rows.insert(rows.end(), {first, first_cpu, before, before_cpu, install});
    }
  }

  if (o.wants("size")) {
    Row size{"stripped release binary", "KB"};
    size.goal = "<= 1024 KB";
    const fs::path copy = scratch / "stripped";
    fs::copy_file(o.shell, copy);
    run_output(BENCH_STRIP, {"--strip-all", copy.string()});
    size.measured.v.push_back(static_cast<double>(fs::file_size(copy)) / 1024.0);
    size.note = "(of " + o.shell + ")";
    rows.push_back(size);
  }

  print_table(rows, o, load_start, load_average());
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return complete ? 0 : 1;
}
