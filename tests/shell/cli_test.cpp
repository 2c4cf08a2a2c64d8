// The shipped executable's command line, run for real with a deadline: the options that print
// and exit never open a window (the display is taken away), and --diagnostics reports on a
// data folder laid out as provisioning leaves it, and on an empty one.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/bounded_child.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The limit for each child process, so a shell that opens a window or hangs fails the test instead
// of blocking it.
constexpr auto kCliDeadline = 60s;
// Planted in proxy addresses, a mirror address and a log line; the tests then require that it
// appears nowhere in the report.
constexpr std::string_view kSecret = "s3cret-pw";

struct CliRun {
  // Stays -1 when the run failed or ended without an exit code. No case expects -1, so the
  // caller's check of the code fails too.
  int code = -1;
  std::string out, err;
};

// The shell with `args`, in a home and data folder of `root`'s, with no display.
CliRun run_shell_exe(const fs::path& root, std::vector<std::string> args,
                  std::vector<std::pair<std::string, std::string>> env = {}) {
  os::Command command = os::make_command(ZEFRA_SHELL_EXE, std::move(args));
  command.stdin_mode = os::Stdio::Null;
  command.stdout_mode = os::Stdio::Piped;
  command.stderr_mode = os::Stdio::Piped;
  command.env_set = {{"HOME", (root / "home").string()},
                     {"XDG_DATA_HOME", (root / "data").string()},
                     {"XDG_CACHE_HOME", (root / "cache").string()},
                     {"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"https_proxy", "http://bob:" + std::string(kSecret) + "@proxy.lan:3128"},
                     // The shipped binary loads the window toolkit (and the media
                     // framework for the diagnostics' formats): their lifetime allocations
                     // are not leaks of ours.
                     {"LSAN_OPTIONS", testing::lsan_options()}};
  command.env_set.insert(command.env_set.end(), env.begin(), env.end());
  auto done = testing::run_bounded(command, kCliDeadline);
  EXPECT_TRUE(done) << (done ? "" : done.error());
  if (!done) return {};
  return CliRun{done->status.code().value_or(-1), done->out, done->err};
}

// Makes the parent folders and replaces a file that already exists, which the proxy test relies on
// to rewrite shell.log. Programs that the shell is to run need the executable flag.
void write_file(const fs::path& file, const std::string& text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  if (executable) fs::permissions(file, fs::perms(0755));
}

struct CliCase {
  std::vector<std::string> args;
  int code;
  std::string out_has;  // empty: nothing on standard output
  std::string err_has;  // empty: nothing on standard error
};

TEST(ShellCommandLine, OptionsPrintAndExitWithoutAWindow) {
  testing::TempDir root;
  // Wrong arguments exit with 2 and write to standard error only. In the last case a valid
  // --version comes first, yet nothing is printed on standard output: the whole command line is
  // judged before an option is carried out.
  const std::vector<CliCase> cases{
      {{"--version"}, 0, "vantle-studio 2.0.0\n", ""},
      {{"--help"}, 0, "Usage: vantle-studio [OPTION]", ""},
      {{"-h"}, 0, "--diagnostics", ""},
      {{"--diagnostics"}, 0, "== Shell ==", ""},
      {{"--bogus"}, 2, "", "Usage: vantle-studio [OPTION]"},
      {{"--version", "--bogus"}, 2, "", "unrecognised argument '--bogus'"},
  };
  for (const auto& c : cases) {
    // Reads the first argument unchecked, so each case needs at least one.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    const CliRun run = run_shell_exe(root.path(), c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    if (c.out_has.empty()) {
      EXPECT_EQ(run.out, "");
    } else {
      EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    }
    if (c.err_has.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    }
  }
}

const std::vector<std::string> kSections{"== Shell ==",
                                         "== Studio build ==",
                                         "== System ==",
                                         "== GPU and runtime ==",
                                         "== Disk use ==",
                                         "== Proxy and mirror variables ==",
                                         "== Last 200 lines of shell.log ==",
                                         "== Last 200 lines of backend.log =="};

void expect_sections_in_order(const std::string& text) {
  std::size_t at = 0;
  for (const auto& s : kSections) {
    // The search starts at the previous heading, so a heading that is present but too early counts
    // as missing. Starting on that heading rather than after it does no harm, since the headings
    // all differ.
    const std::size_t found = text.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << "\n" << text;
    // After a missing heading the position stays put, so the remaining headings are still checked
    // and reported.
    if (found != std::string::npos) at = found;
  }
}

TEST(ShellDiagnostics, AnEmptyDataFolderIsReportedPartByPart) {
  testing::TempDir root;
  const CliRun run = run_shell_exe(root.path(), {"--diagnostics"});
  // Parts that are absent or unreadable are described in the report and do not make the command
  // fail.
  ASSERT_EQ(run.code, 0) << run.err;
  expect_sections_in_order(run.out);
  for (const char* line :
       {"version: 2.0.0", "runtime ready marker: absent",
        "PyTorch: unavailable: no private environment", "environment: absent",
        "https_proxy = http://***@proxy.lan:3128", "unavailable: cannot read"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  EXPECT_EQ(run.out.find(kSecret), std::string::npos);
}

// A data folder as a finished first launch and an update leave it: uv and FFmpeg provisioned,
// an environment whose Python imports a torch of its own, an update in the override slot, logs.
fs::path lay_out_provisioned(const fs::path& root) {
  // Must match the folder that the shell derives from the XDG_DATA_HOME set in run_shell_exe, or
  // the report would describe an empty folder.
  const fs::path data = root / "data" / "studio.vantle.desktop";
  const fs::path venv = data / ".venv";
  fs::create_directories(data);
  // A real environment, because the report's PyTorch line comes from a Python that imports torch.
  // Leaving out pip makes it quicker to build, and nothing here installs a package.
  auto made = testing::run_bounded(
      "/usr/bin/python3", {"-m", "venv", "--without-pip", venv.string()}, kCliDeadline);
  EXPECT_TRUE(made && made->status.success()) << (made ? made->err : made.error());
  // The environment's own Python is asked for its package folder, since that path contains the
  // Python version. The -I option keeps the user's variables and packages from affecting the
  // answer.
  auto site = testing::run_bounded(
      (venv / "bin" / "python").string(),
      {"-I", "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"}, kCliDeadline);
  EXPECT_TRUE(site && site->status.success());
  if (site) {
    std::string purelib = site->out;
    while (!purelib.empty() && purelib.back() == '\n') purelib.pop_back();
    // The stub has just enough of torch for the expected line: the version, a CUDA version of 12.8
    // with no HIP, and a GPU check that answers no.
    write_file(fs::path(purelib) / "torch" / "__init__.py",
               "__version__ = '2.7.1+cu128'\n"
               "class version:\n    cuda = '12.8'\n    hip = None\n"
               "class cuda:\n    @staticmethod\n    def is_available():\n        return False\n");
  }
  write_file(data / ".runtime_ready_v1", "ok");
  // A script that prints a version line stands in for the real tool, and "uv 0.9.2 (fake)" in the
  // report proves that this copy was run.
  write_file(data / "runtime" / "uv", "#!/bin/sh\necho 'uv 0.9.2 (fake)'\n", true);
  write_file(data / "runtime" / "ffmpeg" / "ffmpeg", "#!/bin/sh\necho 'ffmpeg version 7.1-fake'\n",
             true);
  write_file(data / "runtime" / "ffmpeg" / "ffprobe", "#!/bin/sh\necho ffprobe\n", true);
  const fs::path update = data / "studio_override";
  // With a server, a version and a page in place, the slot counts as a usable update, and the
  // report must name it as the active build with version 9.4.5.
  write_file(update / "backend" / "server.py", "app = None\n");
  write_file(update / "backend" / "version.py", "STUDIO_VERSION = \"9.4.5\"\n");
  write_file(update / "frontend" / "index.html", "<html></html>\n");
  std::string shell_log, backend_log;
  for (int i = 0; i < 300; ++i) {
    shell_log += "2026-01-01T00:00:00.000Z shell line " + std::to_string(i) + "\n";
    backend_log += "2026-01-01T00:00:00.000Z backend line " + std::to_string(i) + "\n";
  }
  // This makes 301 lines in shell.log against 300 in backend.log, which shifts the cut between the
  // two by one.
  shell_log += "2026-01-01T00:00:00.000Z proxy http://bob:" + std::string(kSecret) + "@old\n";
  write_file(data / "logs" / "shell.log", shell_log);
  write_file(data / "logs" / "backend.log", backend_log);
  write_file(root / "cache" / "uv" / "wheels" / "w.whl", std::string(10000, 'w'));
  return data;
}

TEST(ShellDiagnostics, AProvisionedDataFolderIsReportedInFull) {
  testing::TempDir root;
  const fs::path data = lay_out_provisioned(root.path());
  const std::string mirror = "https://me:" + std::string(kSecret) + "@mirror.lan/simple";
  const CliRun run = run_shell_exe(root.path(), {"--diagnostics"}, {{"UV_INDEX_URL", mirror}});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string& text = run.out;
  expect_sections_in_order(text);
  const std::vector<std::string> expected_lines{
      "active build: " + (data / "studio_override").string(),
      "active version: 9.4.5",
      "active slot: downloaded update",
      "uv: uv 0.9.2 (fake) — provisioned, " + (data / "runtime" / "uv").string(),
      "Python: Python 3.",
      "PyTorch: PyTorch 2.7.1+cu128 installed: CUDA build (CUDA 12.8), GPU usable: no.",
      "FFmpeg: ffmpeg version 7.1-fake — provisioned",
      "runtime ready marker: present",
      "uv cache: ",
      "free space on the file system of ",
      "UV_INDEX_URL = https://***@mirror.lan/simple",
      "proxy http://***@old",
  };
  for (const auto& line : expected_lines) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // The last 200 lines of each log, and no more.
  EXPECT_EQ(text.find("shell line 100\n"), std::string::npos);
  EXPECT_NE(text.find("shell line 101\n"), std::string::npos);
  EXPECT_EQ(text.find("backend line 99\n"), std::string::npos);
  EXPECT_NE(text.find("backend line 100\n"), std::string::npos);
  EXPECT_NE(text.find("backend line 299\n"), std::string::npos);
  EXPECT_EQ(text.find(kSecret), std::string::npos);
}

// Proxy passwords of every shape a user writes them in stay out of the report: one holding
// an apostrophe or a blank, and an address without a scheme, in the variables and in the log.
TEST(ShellDiagnostics, ProxyPasswordsOfEveryShapeAreMasked) {
  testing::TempDir root;
  const fs::path data = lay_out_provisioned(root.path());
  const std::vector<std::string> secrets{"it's-Se'cret", "pw-without-scheme", "two words pw",
                                         "log'line-pw", "bare-log-pw"};
  std::ifstream in(data / "logs" / "shell.log");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  log += "2026-01-01T00:00:00.000Z proxy 'http://bob:" + secrets[3] + "@proxy.lan:3128/'\n";
  log += "2026-01-01T00:00:00.000Z using https_proxy=bob:" + secrets[4] + "@proxy.lan:3128\n";
  write_file(data / "logs" / "shell.log", log);
  const CliRun run = run_shell_exe(
      root.path(), {"--diagnostics"},
      {{"HTTPS_PROXY", "http://bob:" + secrets[0] + "@proxy.lan:3128/"},
       {"http_proxy", "bob:" + secrets[1] + "@proxy.lan:3128"},
       {"ALL_PROXY", "socks5h://bob:" + secrets[2] + "@proxy.lan:1080"}});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const auto& secret : secrets) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << "\n" << run.out;
  }
  for (const char* line : {"HTTPS_PROXY = http://***@proxy.lan:3128/",
                           "http_proxy = ***@proxy.lan:3128",
                           "ALL_PROXY = socks5h://***@proxy.lan:1080",
                           "proxy 'http://***@proxy.lan:3128/'",
                           "using https_proxy=***@proxy.lan:3128",
                           // What the web views take, masked the same way.
                           "Web view proxy: http://***@proxy.lan:3128 for every address but "
                           "localhost, 127.0.0.1, ::1"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}


// Which formats the web view plays, as the media framework's registry has them: run with a
// plugin folder that holds only some of this machine's GStreamer plugins, each format plays or
// names the package that brings what it lacks.
TEST(ShellDiagnostics, MediaFormatsFollowTheInstalledDecoders) {
  struct Case {
    std::vector<std::string> plugins;  // of ZEFRA_GST_PLUGIN_DIR
    std::vector<std::string> lines;
  };
  const std::string libav = "cannot play: no decoder for it is installed; install the package "
                            "gstreamer1.0-libav (sudo apt install gstreamer1.0-libav)";
  const std::vector<Case> cases{
      {{},
       {"H.264: cannot play: no decoder for it is installed; install the packages "
        "gstreamer1.0-plugins-good gstreamer1.0-libav",
        "VP9: cannot play: no decoder for it is installed; install the package "
        "gstreamer1.0-plugins-good (sudo apt install gstreamer1.0-plugins-good)",
        "MP3: " + libav}},
      {{"libgstisomp4.so", "libgstmatroska.so", "libgstvpx.so", "libgstopus.so"},
       {"H.264: " + libav, "HEVC: " + libav, "AAC: " + libav, "MP3: " + libav, "VP9: plays",
        "Opus: plays",
        "AV1: cannot play: no decoder for it is installed; install the package "
        "gstreamer1.0-plugins-bad (sudo apt install gstreamer1.0-plugins-bad)"}},
      {{"libgstisomp4.so", "libgstmatroska.so", "libgstvpx.so", "libgstopus.so",
        "libgstlibav.so", "libgstaom.so"},
       {"H.264: plays", "HEVC: plays", "VP9: plays", "AV1: plays", "AAC: plays", "MP3: plays",
        "Opus: plays"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.plugins.size()) + " plugins");
    testing::TempDir root;
    const fs::path plugins = root.path() / "plugins";
    fs::create_directories(plugins);
    for (const auto& p : c.plugins) {
      const fs::path from = fs::path(ZEFRA_GST_PLUGIN_DIR) / p;
      ASSERT_TRUE(fs::exists(from)) << from << " (scripts/install-deps.sh installs it)";
      fs::create_symlink(from, plugins / p);
    }
    const CliRun run = run_shell_exe(root.path(), {"--diagnostics"},
                                     {{"GST_PLUGIN_SYSTEM_PATH_1_0", plugins.string()},
                                      {"GST_PLUGIN_SYSTEM_PATH", plugins.string()},
                                      {"GST_PLUGIN_PATH_1_0", ""},
                                      {"GST_PLUGIN_PATH", ""}});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto at = run.out.find("== Media formats the window plays ==");
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string part = run.out.substr(at, run.out.find("\n==", at + 1) - at);
    for (const auto& line : c.lines) {
      EXPECT_NE(part.find("\n" + line), std::string::npos) << line << "\n" << part;
    }
  }
}

// The shapes that once reached the report in full: an authority with no scheme before its
// "://", a password holding a blank (in the variable's line and in the effective network's
// "Proxy for" lines), and a hand-edited settings file whose address holds a password (its
// load error).
TEST(ShellDiagnostics, ProxyValuesAreMaskedWhole) {
  testing::TempDir root;
  const fs::path data = lay_out_provisioned(root.path());
  write_file(data / "network.json",
             "{\"version\":1,\"proxy\":{\"mode\":\"manual\",\"address\":"
             "\"http://bob:file pw-3@proxy.lan:3128\"}}");
  const CliRun run = run_shell_exe(root.path(), {"--diagnostics"},
                                   {{"https_proxy", "://bob:no-scheme-1@proxy.lan:3128"},
                                    {"http_proxy", "http://bob:pa ss-2@proxy.lan:3128"}});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* secret : {"no-scheme-1", "ss-2", "pa ss", "pw-3", "file pw"}) {
    EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << "\n" << run.out;
  }
  for (const char* line : {"https_proxy = ://***@proxy.lan:3128",
                           "http_proxy = http://***@proxy.lan:3128",
                           "Proxy for https://pypi.org/simple/: ://***@proxy.lan:3128",
                           "\"http://***@proxy.lan:3128\" is not a proxy address"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // The web views take the proxy for https addresses: its line masks a blank password whole.
  const CliRun web = run_shell_exe(root.path(), {"--diagnostics"},
                                   {{"https_proxy", "http://bob:pa ss-4@proxy.lan:3128"}});
  ASSERT_EQ(web.code, 0) << web.err;
  EXPECT_EQ(web.out.find("ss-4"), std::string::npos) << web.out;
  EXPECT_NE(web.out.find("Web view proxy: http://***@proxy.lan:3128"), std::string::npos)
      << web.out;
}

}  // namespace
}  // namespace zefra
