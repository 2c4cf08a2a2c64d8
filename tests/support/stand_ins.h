#pragma once
// Loopback stand-ins for everything the shipped shell downloads, at its compiled-in
// addresses: a local HTTP server laid out like the uv and FFmpeg release servers (serving the
// fake uv and fake FFmpeg tools, with checksums), and a curl first on PATH that sends every
// https address to it. Used by the end-to-end test and by `make demo`.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/http_fixture.h"

namespace zefra::testing {

class StandIns {
 public:
  /// Lays everything out under `root` (created if missing) and starts the server, which
  /// sends file bodies at about `bytes_per_second` when that is not 0 (a slow network): all of
  /// them, or those whose path ends with `slow_suffix` when it is given.
  explicit StandIns(std::filesystem::path root, std::size_t bytes_per_second = 0,
                    const std::string& slow_suffix = "");

  /// The environment to start the shell with: PATH holding only the system tools and the
  /// redirecting curl, HOME and XDG_DATA_HOME inside `root`.
  std::vector<std::pair<std::string, std::string>> env() const;
  /// The shell's per-user data folder under that environment.
  std::filesystem::path data_dir() const;
  const HttpServer& server() const { return *server_; }
  HttpServer& server() { return *server_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path tools_;
  std::unique_ptr<HttpServer> server_;
};

}  // namespace zefra::testing
