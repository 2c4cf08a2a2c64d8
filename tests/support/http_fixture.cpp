#include "support/http_fixture.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "common/fs_util.h"
#include "support/bounded_child.h"

namespace zefra::testing {
namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, std::string_view text, bool executable) {
  fs::create_directories(p.parent_path());
  if (auto r = write_file(p, text); !r)
    throw std::runtime_error("write " + p.string() + ": " + r.error());
  fs::permissions(p, executable ? fs::perms(0755) : fs::perms(0644));
}

// Reads one line from `fd`, giving up after `timeout`.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("HTTP server did not report its port");
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("HTTP server ended before it listened");
    if (c == '\n') return line;
    line.push_back(c);
  }
}

fs::path stage_files(const fs::path& stage, const std::vector<ArchiveFile>& files) {
  fs::remove_all(stage);
  for (const auto& f : files) write_text(stage / f.name, f.content, f.executable);
  return stage;
}

// The fixture's own tools run with the system's PATH, whatever PATH the test has set for
// the code under test.
os::Command system_command(std::string program, std::vector<std::string> args) {
  os::Command cmd = os::make_command(std::move(program), std::move(args));
  cmd.env_set = {{"PATH", "/usr/bin:/bin"}};
  for (const char* folder : {"/usr/bin/", "/bin/"}) {
    if (is_regular_file_follow(folder + cmd.program)) {
      cmd.program = folder + cmd.program;
      break;
    }
  }
  return cmd;
}

}  // namespace

std::string run_checked(os::Command command) {
  command.stdout_mode = os::Stdio::Piped;
  auto ran = run_bounded(command, std::chrono::seconds(60));
  if (!ran) throw std::runtime_error(ran.error());
  if (!ran->status.success())
    throw std::runtime_error(command.program + " failed: " + ran->status.to_string());
  return std::move(ran->out);
}

HttpServer::HttpServer(fs::path root, std::size_t bytes_per_second, const std::string& slow_suffix)
    : root_(std::move(root)),
      redirects_(root_.string() + ".redirects"),
      requests_(root_.string() + ".requests") {
  write_text(redirects_, "", false);
  write_text(requests_, "", false);
  os::Command cmd = os::make_command(
      ZEFRA_TEST_PYTHON, {std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/http_server.py",
                          "--rate", std::to_string(bytes_per_second), "--slow-suffix", slow_suffix,
                          "--log", requests_.string(), root_.string(), redirects_.string()});
  cmd.stdout_mode = os::Stdio::Piped;
  cmd.stdin_mode = os::Stdio::Null;
  auto child = spawn_in_group(cmd);
  if (!child) throw std::runtime_error("HTTP server: " + child.error());
  process_.emplace(std::move(*child));
  os::UniqueFd out = process_->take_stdout();
  // A constructor that throws runs no destructor: the server is stopped here instead.
  try {
    const std::string line = read_line(out.get(), std::chrono::seconds(20));
    if (!line.starts_with("PORT ")) throw std::runtime_error("HTTP server said: " + line);
    port_ = std::stoi(line.substr(5));
  } catch (...) {
    stop_child(*process_, "the HTTP server (http_server.py)");
    throw;
  }
}

HttpServer::~HttpServer() {
  if (process_) stop_child(*process_, "the HTTP server (http_server.py)");
  std::error_code ec;
  fs::remove(redirects_, ec);
  fs::remove(requests_, ec);
}

void HttpServer::cut_next_download(std::string_view path, std::size_t bytes) {
  std::ofstream(redirects_, std::ios::app) << "CUT " << path << ' ' << bytes << '\n';
}

void HttpServer::ignore_ranges(std::string_view path) {
  std::ofstream(redirects_, std::ios::app) << "NORANGE " << path << '\n';
}

std::vector<std::string> HttpServer::requests() const {
  std::vector<std::string> out;
  std::ifstream in(requests_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

namespace {

// Starts a loopback fixture that prints "PORT <n>" once it listens; returns the port.
int start_fixture(std::optional<os::Process>& process, os::Command cmd,
                  const char* what) {
  cmd.stdout_mode = os::Stdio::Piped;
  cmd.stdin_mode = os::Stdio::Null;
  auto child = spawn_in_group(cmd);
  if (!child) throw std::runtime_error(std::string(what) + ": " + child.error());
  process.emplace(std::move(*child));
  os::UniqueFd out = process->take_stdout();
  try {
    const std::string line = read_line(out.get(), std::chrono::seconds(20));
    if (!line.starts_with("PORT ")) throw std::runtime_error(std::string(what) + " said: " + line);
    return std::stoi(line.substr(5));
  } catch (...) {
    stop_child(*process, what);
    throw;
  }
}

}  // namespace

ProxyServer::ProxyServer(const fs::path& log, Options options) : log_(log) {
  write_text(log_, "", false);
  std::vector<std::string> args{std::string(ZEFRA_SOURCE_DIR) + "/tests/fixtures/proxy_server.py",
                                "--log", log_.string()};
  for (const auto& [host, port] : options.routes) {
    args.insert(args.end(), {"--route", host + "=" + std::to_string(port)});
  }
  if (!options.auth.empty()) args.insert(args.end(), {"--auth", options.auth});
  if (options.inspect) {
    args.insert(args.end(),
                {"--inspect", options.inspect->first.string(), options.inspect->second.string()});
  }
  port_ = start_fixture(process_, os::make_command(ZEFRA_TEST_PYTHON, std::move(args)),
                        "the proxy (proxy_server.py)");
}

ProxyServer::~ProxyServer() {
  if (process_) stop_child(*process_, "the proxy (proxy_server.py)");
}

std::string ProxyServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ProxyServer::requests() const {
  std::vector<std::string> out;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TestCertificates make_test_certificates(const fs::path& dir, const std::string& host) {
  fs::create_directories(dir);
  // openssl's progress dots are no test output.
  const auto system_command = [](std::string program, std::vector<std::string> args) {
    os::Command cmd = zefra::testing::system_command(std::move(program), std::move(args));
    cmd.stderr_mode = os::Stdio::Null;
    return cmd;
  };
  TestCertificates c{dir / "ca.pem", dir / "host.pem", dir / "host.key"};
  const fs::path ca_key = dir / "ca.key", csr = dir / "host.csr", ext = dir / "host.ext";
  write_text(ext, "subjectAltName=DNS:" + host + "\n", false);
  run_checked(system_command("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes",
                                         "-keyout", ca_key.string(), "-out", c.ca.string(),
                                         "-days", "2", "-subj", "/CN=Test Inspecting Proxy CA"}));
  run_checked(system_command("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                         c.key.string(), "-out", csr.string(), "-subj",
                                         "/CN=" + host}));
  run_checked(system_command("openssl", {"x509", "-req", "-in", csr.string(), "-CA",
                                         c.ca.string(), "-CAkey", ca_key.string(),
                                         "-CAcreateserial", "-out", c.cert.string(), "-days", "2",
                                         "-extfile", ext.string()}));
  return c;
}

std::string HttpServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpServer::end_slow_network() { std::ofstream(redirects_, std::ios::app) << "FAST\n"; }

void HttpServer::add_redirect(std::string_view from, std::string_view to) {
  std::ofstream(redirects_, std::ios::app) << from << ' ' << to << '\n';
}

void HttpServer::set_stalled(std::string_view path, bool on) {
  const std::string rule = "STALL " + std::string(path);
  std::string kept;
  std::ifstream in(redirects_);
  for (std::string line; std::getline(in, line);) {
    if (line != rule) kept += line + '\n';
  }
  in.close();
  if (on) kept += rule + '\n';
  write_text(redirects_, kept, false);
}

void make_tar_gz(const fs::path& archive, const std::string& top,
                 const std::vector<ArchiveFile>& files) {
  const fs::path stage = archive.string() + ".stage";
  stage_files(stage / top, files);
  fs::create_directories(archive.parent_path());
  run_checked(
      system_command("tar", {"-czf", fs::absolute(archive).string(), "-C", stage.string(), top}));
  fs::remove_all(stage);
}

void make_zip(const fs::path& archive, const std::vector<ArchiveFile>& files) {
  const fs::path stage = archive.string() + ".stage";
  stage_files(stage, files);
  fs::create_directories(archive.parent_path());
  fs::remove(archive);
  os::Command cmd = system_command("zip", {"-q", "-X", fs::absolute(archive).string()});
  for (const auto& f : files) cmd.args.push_back(f.name);
  cmd.cwd = stage;
  run_checked(cmd);
  fs::remove_all(stage);
}

std::string sha256_hex(const fs::path& file) {
  const std::string out = run_checked(system_command("sha256sum", {file.string()}));
  if (out.size() < 64) throw std::runtime_error("sha256sum printed " + out);
  return out.substr(0, 64);
}

void write_sidecar(const fs::path& archive, std::optional<std::string> hex) {
  const std::string digest = hex ? *hex : sha256_hex(archive);
  write_text(archive.string() + ".sha256", digest + "  " + archive.filename().string() + "\n",
             false);
}

fs::path fake_uv_path() {
  return fs::path(ZEFRA_SOURCE_DIR) / "tests/fixtures/fake_uv";
}

std::string fake_tool_script(std::string_view name) {
  return "#!/bin/sh\necho \"" + std::string(name) + " fake\"\n";
}

std::string publish_uv(HttpServer& server, std::string_view path) {
  auto uv = read_file(fake_uv_path());
  if (!uv) throw std::runtime_error("fake uv: " + uv.error());
  const fs::path archive = server.root() / fs::path(path).relative_path();
  make_tar_gz(archive, "uv-test-build", {{"uv", *uv, true}, {"uvx", "#!/bin/sh\nexit 0\n", true}});
  write_sidecar(archive);
  return server.url(path);
}

std::string publish_ffmpeg_tool(HttpServer& server, std::string_view redirect_path,
                                std::string_view build_folder, std::string_view tool,
                                std::vector<ArchiveFile> files) {
  if (files.empty()) files.push_back({std::string(tool), fake_tool_script(tool), true});
  const std::string zip_path = std::string(build_folder) + "/" + std::string(tool) + ".zip";
  const fs::path archive = server.root() / fs::path(zip_path).relative_path();
  make_zip(archive, files);
  write_sidecar(archive);
  server.add_redirect(redirect_path, zip_path);
  return server.url(redirect_path);
}

fs::path make_tool_dir(const fs::path& dir, const std::optional<fs::path>& command_log) {
  fs::create_directories(dir);
  for (const char* tool : {"sh", "curl", "tar", "gzip", "unzip", "chmod"}) {
    for (const char* folder : {"/usr/bin", "/bin"}) {
      const fs::path target = fs::path(folder) / tool;
      if (!is_regular_file_follow(target)) continue;
      const std::string name(tool);
      std::string script = "#!/bin/sh\n";
      if (command_log && name != "sh" && name != "gzip") {
        script += "{ printf '%s|' " + name + " \"$@\"; printf '\\n'; } >>'" +
                  command_log->string() + "'\n";
      }
      if (name == "curl") {
        // The loopback server speaks plain http: an https-only restriction becomes an
        // http-only one, so downgrades are still refused the same way.
        script += curl_scheme_rewrite("");
      }
      if (script == "#!/bin/sh\n") {
        fs::create_symlink(target, dir / tool);
      } else {
        write_text(dir / tool, script + "exec " + target.string() + " \"$@\"\n", true);
      }
      break;
    }
  }
  return dir;
}

std::string curl_scheme_rewrite(std::string_view https_to) {
  std::string script =
      "n=$#\n"
      "while [ \"$n\" -gt 0 ]; do\n"
      "  a=$1; shift; n=$((n - 1))\n"
      "  case \"$a\" in\n"
      "    =https) a='=http' ;;\n";
  if (!https_to.empty()) {
    script += "    https://*) a=\"" + std::string(https_to) + "${a#https://}\" ;;\n";
  }
  script +=
      "  esac\n"
      "  set -- \"$@\" \"$a\"\n"
      "done\n";
  return script;
}

}  // namespace zefra::testing
