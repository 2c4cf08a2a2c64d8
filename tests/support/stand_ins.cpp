/*
 * Builds a fake download site under one root folder and the environment that leads a shell to it.
 * The constructor starts the server, publishes uv and each FFmpeg address from the default
 * settings, then writes a curl wrapper around the server's URL, so the server must exist first.
 * env() and data_dir() only derive paths from that root.
 */
#include "support/stand_ins.h"

#include <stdexcept>

#include "common/fs_util.h"
#include "common/settings.h"

namespace zefra::testing {
namespace fs = std::filesystem;

namespace {

// "https://host/path" -> "/host/path": where the stand-in server keeps that address.
std::string local_path(const std::string& address) {
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme)) throw std::runtime_error("not an https address: " + address);
  return "/" + address.substr(kScheme.size());
}

void write_executable(const fs::path& p, const std::string& text) {
  if (auto r = write_file(p, text); !r) throw std::runtime_error(r.error());
  fs::permissions(p, fs::perms(0755));
}

}  // namespace

StandIns::StandIns(fs::path root, std::size_t bytes_per_second, const std::string& slow_suffix)
    : root_(std::move(root)) {
  fs::create_directories(root_ / "www");
  fs::create_directories(root_ / "home");
  server_ = std::make_unique<HttpServer>(root_ / "www", bytes_per_second, slow_suffix);

  const settings::Downloads downloads = settings::default_downloads();
  publish_uv(*server_, local_path(downloads.uv_url));
  int build = 0;
  for (const auto& tool : downloads.ffmpeg_tools) {
    for (const auto& url : tool.urls) {
      const std::string redirect = local_path(url);
      // The immutable build folder a "latest" address redirects to, on the same host.
      const std::string host = redirect.substr(0, redirect.find('/', 1));
      // For "/host/latest/x" the host part is "/host", since the search skips the leading slash.
      // The counter runs across all tools, so no two addresses share a build folder.
      publish_ffmpeg_tool(*server_, redirect, host + "/download/build-" + std::to_string(++build),
                          tool.name);
    }
  }

  tools_ = make_tool_dir(root_ / "tools");
  // Removed first so that, were the entry a symlink, the write below could not reach its target.
  fs::remove(tools_ / "curl");
  write_executable(tools_ / "curl",
                   "#!/bin/sh\n"
                   "# Sends every https address to the loopback stand-in server.\n" +
                       curl_scheme_rewrite(server_->url("/")) + "exec /usr/bin/curl \"$@\"\n");
}

std::vector<std::pair<std::string, std::string>> StandIns::env() const {
  return {{"PATH", tools_.string()},
          {"HOME", (root_ / "home").string()},
          {"XDG_DATA_HOME", (root_ / "data").string()},
          {"NO_PROXY", "127.0.0.1"}};
}

// Must stay in step with XDG_DATA_HOME in env().
fs::path StandIns::data_dir() const {
  return root_ / "data" / std::string(settings::kAppIdentifier);
}

}  // namespace zefra::testing
