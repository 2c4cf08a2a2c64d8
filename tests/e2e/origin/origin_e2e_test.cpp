// The studio's origin from launch to launch, on the shipped binary: a probe studio build (its
// page reports to its backend what it finds) sees on a second launch the storage, IndexedDB
// and cookie the first one left, on the same port, and its window keeps talking to the
// backend after an exit-42 restart (with the restarted backend's new session secret: the
// probe answers only requests that carry it). What earlier versions left in the data folder goes once.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "common/fs_util.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_close.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

/// curl's answer to `path` of the backend on `port`: status code and body ("" on no answer).
std::pair<int, std::string> fetch(const std::string& port, const std::string& path,
                                  const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"-sS", "--max-time", "10", "-o", "-", "-w", "\n%{http_code}"};
  // As the window asks: with its session cookie.
  const auto cookie = window_cookie_args(port);
  args.insert(args.end(), cookie.begin(), cookie.end());
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("http://127.0.0.1:" + port + path);
  auto r = run_bounded("/usr/bin/curl", args, 30s);
  if (!r || r->status.code() != 0) return {0, ""};
  const auto cut = r->out.rfind('\n');
  return {std::atoi(r->out.c_str() + cut + 1), r->out.substr(0, cut)};
}

std::vector<std::string> reports(const std::string& port) {
  const auto [code, body] = fetch(port, "/api/reports");
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (code != 200 || !json.is_array()) return {};
  return json.get<std::vector<std::string>>();
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// The probe build, as an installed update that the shell prefers to the packaged build.
void lay_out_probe(const fs::path& data) {
  fs::create_directories(data);
  fs::copy(fs::path(ZEFRA_SOURCE_DIR) / "tests/e2e/origin/studio", data / "studio_override",
           fs::copy_options::recursive);
}

/// The shipped shell on the stand-ins.
class OriginShell : public ShellProcess {
 public:
  explicit OriginShell(const StandIns& stand_ins) : ShellProcess(options(stand_ins)) {
    if (!*this) ADD_FAILURE() << error();
  }

  /// The backend, once the page it serves has reported `line`.
  std::optional<BackendProcess> reported(const std::string& line, std::chrono::seconds timeout) {
    std::optional<BackendProcess> found;
    eventually(
        [&] {
          const auto backend = backend_of(pid());
          if (backend && has(reports(backend->port), line)) found = backend;
          return found.has_value();
        },
        timeout, 200ms);
    return found;
  }

  /// Closes the window and waits for the shell's end; true when it ended well.
  bool close() {
    const auto window = gui_test::toplevel_within(pid(), 30s, "Vantle Studio");
    if (!window || !gui_test::send_close_request(*window)) return false;
    const auto status = exit_within(20s);
    return status && status->success();
  }

 private:
  static ShellOptions options(const StandIns& stand_ins) {
    ShellOptions o;
    o.env = stand_ins.env();
    o.stdout_mode = os::Stdio::Null;
    return o;
  }
};

class Origin : public gui_test::DisplayTest {};

TEST_F(Origin, StorageAndCookieOfOneLaunchAreThereAtTheNextOnTheSamePort) {
  StandIns stand_ins(tmp.path());
  const fs::path data = stand_ins.data_dir();
  lay_out_probe(data);
  // What an earlier version's web views left in the data folder itself.
  fs::create_directories(data / "localstorage");
  ASSERT_TRUE(write_file(data / "localstorage" / "http_127.0.0.1_40123.localstorage", "old"));
  ASSERT_TRUE(write_file(data / "hsts-storage.sqlite", "old"));

  std::string port;
  {
    OriginShell first(stand_ins);
    const auto backend = first.reported("written", 120s);
    ASSERT_TRUE(backend.has_value()) << "the probe page never reported";
    port = backend->port;
    const auto seen = reports(port);
    EXPECT_TRUE(has(seen, "cookie none")) << nlohmann::json(seen);
    EXPECT_TRUE(has(seen, "seen none none")) << nlohmann::json(seen);
    EXPECT_TRUE(first.close());
  }
  EXPECT_FALSE(fs::exists(data / "localstorage"));
  EXPECT_FALSE(fs::exists(data / "hsts-storage.sqlite"));
  EXPECT_TRUE(fs::exists(data / "website-data" / "cookies.sqlite"));
  // Removed once: a folder of that name made later is not the shell's to remove.
  fs::create_directories(data / "localstorage");

  OriginShell second(stand_ins);
  const auto backend = second.reported("written", 60s);
  ASSERT_TRUE(backend.has_value()) << "the probe page never reported on the second launch";
  EXPECT_EQ(backend->port, port) << "the studio's origin changed between launches";
  const auto seen = reports(backend->port);
  EXPECT_TRUE(has(seen, "cookie kept")) << nlohmann::json(seen);
  EXPECT_TRUE(has(seen, "seen kept kept")) << nlohmann::json(seen);
  EXPECT_TRUE(fs::exists(data / "localstorage"));

  // The studio restarts itself: the same port, and the page already shown reaches the new
  // backend.
  ASSERT_EQ(fetch(port, "/api/restart", {"-X", "POST"}).first, 200);
  std::optional<BackendProcess> restarted;
  ASSERT_TRUE(eventually(
      [&] {
        restarted = backend_of(second.pid());
        return restarted && restarted->pid != backend->pid && has(reports(restarted->port), "alive");
      },
      60s, 200ms))
      << "the window did not reach the restarted backend";
  EXPECT_EQ(restarted->port, port);
  EXPECT_TRUE(second.close());
}

/// What in `data` others may read, write or enter (its own mode included), left out what is
/// inside the trees other programs write (the Python environment, the tools, studio builds,
/// WebKit's own files in the web views' folder), which the folders' modes keep out of reach.
std::vector<std::string> open_to_others(const fs::path& data) {
  std::vector<std::string> open;
  struct stat st {};
  if (::lstat(data.c_str(), &st) == 0 && (st.st_mode & 077) != 0) open.push_back(".");
  std::error_code ec;
  for (fs::recursive_directory_iterator it(data, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it.depth() == 0 && (name == ".venv" || name == "runtime" || name.starts_with("studio_override"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it.depth() == 0 && name == "website-data") it.disable_recursion_pending();
    if (::lstat(it->path().c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 077) != 0) {
      open.push_back(fs::relative(it->path(), data).string());
    }
  }
  return open;
}

// A first launch makes the data folder private; a launch on a folder an earlier version left
// open to others (0755, its files 0644) closes it and what the shell keeps in it.
TEST_F(Origin, TheDataFolderIsPrivateAfterAFirstLaunchAndAfterAnEarlierVersion) {
  StandIns stand_ins(tmp.path());
  const fs::path data = stand_ins.data_dir();
  lay_out_probe(data);
  {
    OriginShell first(stand_ins);
    ASSERT_TRUE(first.reported("written", 120s).has_value()) << "the studio never showed";
    EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
    EXPECT_TRUE(first.close());
  }
  EXPECT_EQ(open_to_others(data), std::vector<std::string>{});

  // As an earlier version left it.
  ::umask(022);
  for (const auto& dir : {data, data / "logs", data / "website-data", data / "website-data" / "localstorage",
                          data / "backend-records"}) {
    fs::permissions(dir, fs::perms(0755));
  }
  for (const auto& file : {data / "window.json", data / "logs" / "shell.log",
                           data / "website-data" / "cookies.sqlite"}) {
    fs::permissions(file, fs::perms(0644));
  }
  ASSERT_TRUE(write_file(data / "website-data" / "localstorage" / "http_127.0.0.1_41000.localstorage", "old"));
  fs::permissions(data / "website-data" / "localstorage" / "http_127.0.0.1_41000.localstorage", fs::perms(0644));
  ASSERT_FALSE(open_to_others(data).empty());

  OriginShell second(stand_ins);
  ASSERT_TRUE(second.reported("written", 60s).has_value()) << "the studio never showed";
  EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
  EXPECT_TRUE(second.close());
  EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
  // What the earlier version left inside the web views' folder was closed too.
  for (const auto& file : {data / "website-data" / "cookies.sqlite",
                           data / "website-data" / "localstorage" / "http_127.0.0.1_41000.localstorage"}) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 077, 0u) << file;
  }
  EXPECT_NE(read_file(data / "logs" / "shell.log").value_or("").find("was open to other users; it is private now"),
            std::string::npos);
}

}  // namespace
}  // namespace zefra::testing
