// `make demo`: the shipped shell against loopback stand-ins for every download, so a complete
// first launch, a warm launch and an update can be watched on a machine without network.
//
//   vantle-studio-demo [FOLDER]
//
// FOLDER (default: a fresh temporary folder) holds the stand-in server's files and the data
// folder the shell provisions. The shell is launched twice: a first launch, and after its
// window is closed, a warm launch. In the studio, "stage an update" shows an update.

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "os/process/process.h"
#include "support/stand_ins.h"

namespace {

namespace fs = std::filesystem;

int launch(const zefra::testing::StandIns& stand_ins, const char* what) {
  std::printf("\n== %s ==\n", what);
  std::fflush(stdout);
  zefra::os::Command cmd;
  cmd.program = ZEFRA_SHELL_EXE;
  cmd.env_set = stand_ins.env();
  auto shell = zefra::os::spawn(cmd);
  if (!shell) {
    std::fprintf(stderr, "cannot start %s: %s\n", ZEFRA_SHELL_EXE, shell.error().c_str());
    return 1;
  }
  auto status = shell->wait();
  if (!status) return 1;
  std::printf("shell ended: %s\n", status->to_string().c_str());
  return status->success() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root;
  if (argc > 1) {
    root = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "vantle-studio-demo-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    root = tmpl;
  }
  // Ctrl-C reaches the shell too (same process group); the demo just waits for it to end.
  ::signal(SIGINT, SIG_IGN);
  try {
    zefra::testing::StandIns stand_ins(root);
    std::printf("Stand-in download server: %s\nData folder: %s\n",
                stand_ins.server().url("/").c_str(), stand_ins.data_dir().c_str());
    std::printf("Close the window to go on to the next launch.\n");
    if (launch(stand_ins, "First launch: provisions the data folder") != 0) return 1;
    return launch(stand_ins, "Warm launch: the runtime is ready");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "demo setup failed: %s\n", e.what());
    return 1;
  }
}
