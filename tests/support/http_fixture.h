#pragma once
// Loopback stand-ins for the download servers: a real HTTP server over a folder (the
// Debian interpreter running tests/fixtures/http_server.py), and builders for the archives
// and checksum files it serves, laid out like the uv and FFmpeg release servers.
// Helpers throw std::runtime_error when the machine cannot do what they need; GoogleTest
// reports that as a failure of the calling test.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/process/process.h"

namespace zefra::testing {

/// A running http_server.py on 127.0.0.1. Owns the child; killed and reaped on destruction.
/// Used from the test thread only.
class HttpServer {
 public:
  /// Serves `root` (which must exist) on a free port; returns once the server listens.
  /// With `bytes_per_second`, file bodies trickle out at about that rate (only those whose
  /// path ends with `slow_suffix`, when that is given).
  explicit HttpServer(std::filesystem::path root, std::size_t bytes_per_second = 0,
                      const std::string& slow_suffix = "");
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  /// "http://127.0.0.1:<port>" followed by `path` (which starts with "/").
  std::string url(std::string_view path) const;
  /// From now on `from` (a path) is answered with a 302 to `to` (a path or an address).
  void add_redirect(std::string_view from, std::string_view to);
  /// From now on `path` stalls (headers and at most 4 KB, then nothing: see http_server.py),
  /// or, with `on` false, is served normally again.
  void set_stalled(std::string_view path, bool on);
  /// The next GET of `path` announces the whole file, sends only its first `bytes` and drops
  /// the connection; later ones are served (ranges included).
  void cut_next_download(std::string_view path, std::size_t bytes);
  /// From now on a range request for `path` gets the whole file (200), as from a server that
  /// cannot continue a download.
  void ignore_ranges(std::string_view path);
  /// From now on nothing is slowed by `bytes_per_second`, not even the rest of a body on its
  /// way (the slow network is over).
  void end_slow_network();
  /// Every GET and HEAD so far: "<METHOD> <path> <Range header or -> <status>".
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path root_;
  std::filesystem::path redirects_;
  std::filesystem::path requests_;
  std::optional<os::Process> process_;
  int port_ = 0;
};

/// One member of a test archive: name inside the archive, content, executable or not.
struct ArchiveFile {
  std::string name;
  std::string content;
  bool executable = true;
};

/// A gzip tar whose members all sit under the folder `top`, like a uv release archive.
void make_tar_gz(const std::filesystem::path& archive, const std::string& top,
                 const std::vector<ArchiveFile>& files);
/// A zip with the members at its top level, like the FFmpeg server's archives.
void make_zip(const std::filesystem::path& archive, const std::vector<ArchiveFile>& files);
/// SHA-256 of a file as lower-case hex, computed by the system's sha256sum.
std::string sha256_hex(const std::filesystem::path& file);
/// Publishes `archive`'s checksum beside it as "<archive>.sha256" in the publishers' form;
/// `hex` replaces the real digest when given (a wrong or malformed checksum).
void write_sidecar(const std::filesystem::path& archive, std::optional<std::string> hex = {});

/// tests/fixtures/fake_uv in the source tree.
std::filesystem::path fake_uv_path();
/// Text of a fake ffmpeg/ffprobe executable that prints "<name> fake".
std::string fake_tool_script(std::string_view name);

/// Puts a uv release archive (the fake uv as "uv", plus "uvx") and its checksum at `path`
/// under the server's folder; returns the address of the archive.
std::string publish_uv(HttpServer& server, std::string_view path);

/// Lays out one FFmpeg download the way the FFmpeg server does: the zip holding `tool` and
/// its checksum in the immutable folder `build_folder` (a path), and a redirect from
/// `redirect_path` to the zip. `files` replaces the zip's content when not empty. Returns
/// the address of the redirect.
std::string publish_ffmpeg_tool(HttpServer& server, std::string_view redirect_path,
                                std::string_view build_folder, std::string_view tool,
                                std::vector<ArchiveFile> files = {});

/// A folder holding just the system programs provisioning runs (sh, curl, tar, gzip, unzip,
/// chmod), for a PATH on which neither uv nor FFmpeg is found. With `command_log`, curl,
/// tar, unzip and chmod are wrappers that first append their command line to that file (one
/// line a call: the name and each argument, each followed by "|") and then run the real one.
std::filesystem::path make_tool_dir(const std::filesystem::path& dir,
                                    const std::optional<std::filesystem::path>& command_log = {});

/// Shell lines that rewrite the arguments ("$@") of a curl stand-in for the loopback server:
/// "=https" (of --proto and --proto-redir) becomes "=http", and with `https_to` every
/// "https://" address is sent there instead ("https://h/p" -> https_to + "h/p").
std::string curl_scheme_rewrite(std::string_view https_to);

/// Runs a command to its end and returns what it printed on standard output; throws when it
/// cannot start or does not exit 0.
std::string run_checked(os::Command command);

/// A running tests/fixtures/proxy_server.py on 127.0.0.1 that records every request. Owns the
/// child; killed and reaped on destruction. Test thread only.
class ProxyServer {
 public:
  struct Options {
    /// Host names the test's addresses use, each answered by an HTTP server on 127.0.0.1.
    std::vector<std::pair<std::string, int>> routes;
    /// "user:password" the proxy asks for (407 without it); empty: none.
    std::string auth;
    /// A certificate and key the proxy answers TLS with inside CONNECT (an inspecting proxy).
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> inspect;
  };
  ProxyServer(const std::filesystem::path& log, Options options);
  ~ProxyServer();
  ProxyServer(const ProxyServer&) = delete;
  ProxyServer& operator=(const ProxyServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:<port>".
  std::string url() const;
  /// What it was asked, one line a request ("GET http://h/p", "CONNECT h:443",
  /// "LOOPBACK ...", "DENIED ...", "INSPECTED GET https://h/p").
  std::vector<std::string> requests() const;

 private:
  std::filesystem::path log_;
  std::optional<os::Process> process_;
  int port_ = 0;
};

/// A certificate authority and a certificate for `host` signed by it, made with the openssl
/// command in `dir`: ca.pem, and host.pem with its key host.key.
struct TestCertificates {
  std::filesystem::path ca, cert, key;
};
TestCertificates make_test_certificates(const std::filesystem::path& dir, const std::string& host);

}  // namespace zefra::testing
