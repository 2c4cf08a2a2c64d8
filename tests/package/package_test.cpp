// The Debian package end to end without installing it: built with this build folder's CPack
// configuration, unpacked with dpkg-deb into a scratch root, its control fields, file layout,
// desktop entry and AppStream metadata checked, and the unpacked binary run under the display
// against the loopback stand-ins until its window shows the studio from the unpacked tree.
//
// The three cases run in this order as separate CTest tests (a fixture): the first lays out
// the scratch folder the others read.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "common/fs_util.h"
#include "common/text.h"
#include "gui/helpers/display_test.h"
#include "gui/helpers/x_display.h"
#include "gui/helpers/x_focus.h"
#include "gui/helpers/x_shot.h"
#include "os/process/process.h"
#include "support/bounded_child.h"
#include "support/liveness.h"
#include "support/proc_scan.h"
#include "support/scratch.h"
#include "support/shell_fixture.h"
#include "support/stand_ins.h"
#include "support/wait.h"

namespace zefra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScratch = ZEFRA_PACKAGE_SCRATCH;
const fs::path kRoot = kScratch / "root";
const std::string kAppId = ZEFRA_APP_ID;

std::string trimmed(std::string_view text) {
  return std::string(trim_unicode(text));
}

struct Run {
  int code = -1;
  std::string output;   // standard output, then standard error
  std::string failure;  // set when the program could not start or hung and was killed
};

/// Runs `program` to its end under a deadline (it and what it started are killed past it).
Run run(const std::string& program, std::vector<std::string> args,
        std::chrono::seconds deadline = 60s) {
  auto r = run_bounded(program, std::move(args), deadline);
  if (!r) return {-1, "", r.error()};
  return {r->status.code().value_or(-1), r->out + r->err, ""};
}

/// Fails the calling test unless `r` ran to a successful end.
#define EXPECT_RAN(r, what)                                         \
  do {                                                              \
    if (!(r).failure.empty())                                       \
      ADD_FAILURE() << what << ": " << (r).failure;                 \
    else                                                            \
      EXPECT_EQ((r).code, 0) << what << " failed:\n" << (r).output; \
  } while (0)

std::optional<fs::path> the_package() {
  std::optional<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kScratch / "out", ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("vantle-studio_") || !name.ends_with(".deb")) continue;
    if (found) return std::nullopt;  // more than one
    found = entry.path();
  }
  return found;
}

/// The key=value lines of the [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const fs::path& file) {
  std::map<std::string, std::string> keys;
  std::ifstream in(file);
  bool in_group = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[")) in_group = line == "[Desktop Entry]";
    const auto eq = line.find('=');
    if (in_group && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(Package, BuildsAndUnpacks) {
  std::error_code ec;
  fs::remove_all(kScratch, ec);
  ASSERT_TRUE(fs::create_directories(kScratch / "out"));
  const auto built =
      run(ZEFRA_CPACK,
          {"-G", "DEB", "--config", ZEFRA_CPACK_CONFIG, "-B", (kScratch / "out").string()}, 600s);
  EXPECT_RAN(built, "cpack");
  const auto deb = the_package();
  ASSERT_TRUE(deb.has_value()) << "no single vantle-studio_*.deb in " << kScratch / "out";
  const auto arch = run("dpkg", {"--print-architecture"});
  EXPECT_EQ(deb->filename().string(),
            "vantle-studio_" ZEFRA_VERSION "_" + trimmed(arch.output) + ".deb");
  const auto unpacked = run("dpkg-deb", {"-x", deb->string(), kRoot.string()}, 120s);
  EXPECT_RAN(unpacked, "dpkg-deb -x");
}

TEST(Package, ControlFieldsLayoutAndMetadata) {
  const auto deb = the_package();
  ASSERT_TRUE(deb.has_value());

  // Control fields: the name, the build machine's architecture, a maintainer, and the
  // dependencies (shared libraries found by dpkg-shlibdeps, and the provisioning tools).
  const auto field = [&](const char* name) {
    return trimmed(run("dpkg-deb", {"-f", deb->string(), name}).output);
  };
  EXPECT_EQ(field("Package"), "vantle-studio");
  EXPECT_EQ(field("Version"), ZEFRA_VERSION);
  EXPECT_EQ(field("Architecture"), trimmed(run("dpkg", {"--print-architecture"}).output));
  EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(".+ <[^ ]+@[^ ]+>")))
      << field("Maintainer");
  const std::string depends = ", " + field("Depends") + ",";
  for (const char* dep : {"curl", "tar", "unzip", "libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0",
                          "libssl3", "libstdc\\+\\+6", "gstreamer1.0-libav",
                          "gstreamer1.0-plugins-bad", "gstreamer1.0-plugins-good",
                          "gstreamer1.0-plugins-base"}) {
    EXPECT_TRUE(std::regex_search(depends, std::regex(std::string(", ") + dep + "(t64)?[ ,]")))
        << dep << " missing from Depends: " << depends;
  }

  // Everything lands under /usr, and the standard places hold the app's files.
  const auto names = run("dpkg-deb", {"--contents", deb->string()});
  EXPECT_RAN(names, "dpkg-deb --contents");
  std::istringstream lines(names.output);
  for (std::string line; std::getline(lines, line);) {
    const std::string path = line.substr(line.rfind(' ') + 1);
    EXPECT_TRUE(path == "./" || path.starts_with("./usr/")) << "installs outside /usr: " << line;
  }
  const std::string hicolor = "usr/share/icons/hicolor/";
  for (const std::string& rel : std::vector<std::string>{
           "usr/bin/vantle-studio", "usr/share/vantle-studio/resources/backend/server.py",
           "usr/share/vantle-studio/resources/frontend/index.html",
           "usr/share/vantle-studio/resources/requirements.txt",
           "usr/share/applications/" + kAppId + ".desktop",
           "usr/share/metainfo/" + kAppId + ".metainfo.xml",
           hicolor + "32x32/apps/" + kAppId + ".png", hicolor + "128x128/apps/" + kAppId + ".png",
           hicolor + "128x128@2/apps/" + kAppId + ".png",
           hicolor + "256x256/apps/" + kAppId + ".png",
           hicolor + "scalable/apps/" + kAppId + ".svg"}) {
    EXPECT_TRUE(is_regular_file_follow(kRoot / rel)) << rel << " is not in the package";
  }
  const auto icon = read_file(kRoot / (hicolor + "32x32/apps/" + kAppId + ".png"));
  EXPECT_TRUE(icon &&
              *icon == read_file(fs::path(ZEFRA_SOURCE_DIR) / "icons/32x32.png").value_or(""))
      << "the 32 px icon is not the one in icons/";

  // The desktop entry starts the installed binary, and names the icon and the window class
  // the shell gives its window.
  const fs::path desktop = kRoot / "usr/share/applications" / (kAppId + ".desktop");
  const auto validated = run("desktop-file-validate", {desktop.string()});
  EXPECT_RAN(validated, "desktop-file-validate");
  EXPECT_EQ(validated.output.find("error"), std::string::npos) << validated.output;
  const auto entry = desktop_entry(desktop);
  EXPECT_EQ(entry.count("Exec") ? entry.at("Exec") : "", "vantle-studio");
  EXPECT_EQ(entry.count("Icon") ? entry.at("Icon") : "", kAppId);
  EXPECT_EQ(entry.count("StartupWMClass") ? entry.at("StartupWMClass") : "", kAppId);
  EXPECT_EQ(entry.count("Name") ? entry.at("Name") : "", ZEFRA_PRODUCT_NAME);

  // The metadata on its own, and together with the desktop entry and icons it points to.
  const fs::path metainfo = kRoot / "usr/share/metainfo" / (kAppId + ".metainfo.xml");
  EXPECT_RAN(run("appstreamcli", {"validate", "--no-net", metainfo.string()}),
             "appstreamcli validate");
  EXPECT_RAN(run("appstreamcli", {"validate-tree", "--no-net", (kRoot / "usr").string()}),
             "appstreamcli validate-tree");
}

TEST(Package, UnpackedBinaryReachesTheStudio) {
  gui_test::use_display();
  if (gui_test::stopped()) return;
  const fs::path exe = kRoot / "usr/bin/vantle-studio";
  ASSERT_TRUE(is_regular_file_follow(exe));
  const auto entry = desktop_entry(kRoot / "usr/share/applications" / (kAppId + ".desktop"));
  ASSERT_TRUE(entry.count("StartupWMClass"));

  TempDir tmp;
  StandIns stand_ins(tmp / "stand-ins");
  ShellOptions o;
  o.executable = exe;
  o.env = stand_ins.env();
  // Nothing around the working folder looks like a studio build: the binary must find the
  // one in the unpacked tree.
  o.cwd = tmp.path();
  o.stdout_mode = os::Stdio::Null;
  ShellProcess shell(o);  // ended with its backend at the end
  ASSERT_TRUE(shell) << shell.error();
  const pid_t pid = shell.pid();
  std::optional<BackendProcess> backend;

  // The window appears, with the class the desktop entry names (what docks and task
  // switchers match it by).
  const auto found = gui_test::toplevel_within(pid, 60s, ZEFRA_PRODUCT_NAME);
  ASSERT_TRUE(found) << "the shell's window never appeared";
  const std::string window = std::to_string(*found);
  const auto wm_class = run("xprop", {"-id", window, "WM_CLASS"}, 10s);
  EXPECT_RAN(wm_class, "xprop");
  const std::string cls = entry.at("StartupWMClass");
  EXPECT_EQ(trimmed(wm_class.output), "WM_CLASS(STRING) = \"" + cls + "\", \"" + cls + "\"");

  // First launch through the stand-ins to the studio, served from the unpacked tree and shown
  // in the window.
  nlohmann::json status;
  const bool shown = eventually(
      [&] {
        backend = backend_of(pid);
        if (!backend) return false;
        std::vector<std::string> args = window_cookie_args(backend->port);
        args.insert(args.end(), {"-fsS", "--max-time", "5",
                                 "http://127.0.0.1:" + backend->port + "/api/status"});
        const auto r = run("curl", args, 10s);
        status = nlohmann::json::parse(r.output, nullptr, false);
        return r.code == 0 && status.is_object() && status["requests"].value("GET /", 0) >= 1;
      },
      180s, 200ms);
  ASSERT_TRUE(shown) << "the window never showed the studio; last status: " << status.dump();
  EXPECT_EQ(status["build_dir"],
            fs::canonical(kRoot / "usr/share/vantle-studio/resources").string());
  EXPECT_EQ(status["data_dir"], stand_ins.data_dir().string());

  // A picture of the installed app for the test artefacts (not compared).
  fs::create_directories(ZEFRA_ARTIFACT_DIR);
  if (auto shot = gui_test::grab_window(std::stoul(window))) {
    (void)gui_test::write_png(*shot, fs::path(ZEFRA_ARTIFACT_DIR) / "package-window.png");
  }

  // SIGTERM ends the shell and its backend.
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const auto ended = shell.wait(30s);
  ASSERT_TRUE(ended.has_value()) << ended.error();
  EXPECT_TRUE(ended->success()) << ended->to_string();
  EXPECT_TRUE(eventually([&] { return !process_running(backend->pid); }, 10s))
      << "the backend outlived the shell";
}

}  // namespace
}  // namespace zefra::testing
