#include "network/run_network.h"
#include "shell/diagnostics.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>

#include "common/settings.h"
#include "os/free_space.h"
#include "os/process/bounded_run.h"
#include "provision/disk_space.h"
#include "provision/find_in_path.h"
#include "provision/gpu_kind.h"
#include "provision/torch_backend.h"
#include "report/log_files.h"
#include "report/redact.h"
#include "report/secret_redaction.h"
#include "shell/log_folder.h"
#include "studio/studio_dirs.h"

extern char** environ;

namespace zefra {
namespace fs = std::filesystem;

namespace {

void section(std::string& out, std::string_view title) {
  if (!out.empty()) out += "\n";
  out += "== ";
  out += title;
  out += " ==\n";
}

void item(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ": ";
  out += value;
  out += "\n";
}

std::string env_or(const char* name, std::string_view absent = "(not set)") {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string(absent);
}

std::string first_line(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

/// The first line a tool prints for `args`, or why there is none.
std::string tool_version(const fs::path& tool, std::vector<std::string> args,
                         std::chrono::milliseconds deadline) {
  auto run =
      os::run_bounded(os::make_command(tool.string(), std::move(args)), deadline);
  if (!run) return "unavailable: " + run.error();
  std::string line = first_line(run->out);
  if (line.empty()) line = first_line(run->err);
  if (!run->status.success()) {
    return "unavailable: it ended with " + run->status.to_string() +
           (line.empty() ? std::string() : " (" + line + ")");
  }
  return line.empty() ? std::string("unavailable: it printed nothing") : line;
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// ---- Sections ----------------------------------------------------------------------------

void shell_and_studio(std::string& out, const DiagnosticsInputs& in) {
  section(out, "Shell");
  item(out, "version", settings::kShellVersion);
  item(out, "data folder",
       in.data_dir ? in.data_dir->string() : "unavailable: " + in.data_dir.error());

  section(out, "Studio build");
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  auto packaged = resolve_studio_resources_from(in.resource_dir, cwd);
  if (!packaged) {
    item(out, "packaged build", "unavailable: " + packaged.error());
    return;
  }
  const auto version_text = [](const fs::path& dir) {
    const StudioVersion v = read_studio_version(dir);
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  };
  item(out, "packaged build", packaged->string() + " (version " + version_text(*packaged) + ")");
  if (!in.data_dir) {
    item(out, "active build", "the packaged build (no data folder)");
    return;
  }
  const fs::path active = resolve_active_studio_dir(*packaged, *in.data_dir);
  const bool from_override = active == *in.data_dir / settings::kOverrideActive;
  item(out, "active build", active.string());
  item(out, "active version", version_text(active));
  item(out, "active slot", from_override ? "downloaded update (studio_override)" : "packaged");
  for (std::string_view slot : {settings::kOverridePending, settings::kOverridePrevious}) {
    const fs::path dir = *in.data_dir / slot;
    if (is_valid_studio_dir(dir)) {
      item(out, std::string(slot), dir.string() + " (version " + version_text(dir) + ")");
    }
  }
}

std::string os_release(const fs::path& root) {
  std::ifstream in(root / "etc" / "os-release");
  if (!in) return "unavailable: cannot read /etc/os-release";
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')) {
      value = value.substr(1, value.size() - 2);
    }
    fields[line.substr(0, eq)] = value;
  }
  if (fields.contains("PRETTY_NAME")) return fields["PRETTY_NAME"];
  if (fields.contains("NAME")) return fields["NAME"] + " " + fields["VERSION"];
  return "unavailable: /etc/os-release names no system";
}

void system_part(std::string& out, const DiagnosticsInputs& in) {
  section(out, "System");
  item(out, "distribution", os_release(in.system_root));
  utsname u{};
  if (::uname(&u) == 0) {
    item(out, "kernel",
         std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine);
  } else {
    item(out, "kernel", "unavailable: uname failed");
  }
  std::string session = env_or("XDG_SESSION_TYPE", "");
  if (session.empty()) {
    if (std::getenv("WAYLAND_DISPLAY")) {
      session = "wayland (from WAYLAND_DISPLAY)";
    } else if (std::getenv("DISPLAY")) {
      session = "x11 (from DISPLAY)";
    } else {
      session = "unknown (no XDG_SESSION_TYPE, WAYLAND_DISPLAY or DISPLAY)";
    }
  }
  item(out, "session type", session);
  item(out, "WAYLAND_DISPLAY", env_or("WAYLAND_DISPLAY"));
  item(out, "DISPLAY", env_or("DISPLAY"));
  if (in.toolkit) {
    item(out, "GTK", in.toolkit->gtk + " (" + in.toolkit->source + ")");
    item(out, "WebKitGTK", in.toolkit->webkit + " (" + in.toolkit->source + ")");
  } else {
    item(out, "GTK / WebKitGTK", "unavailable: this build has no window shell");
  }
}

// What the web view plays: a studio's previews are H.264 or HEVC in MP4 most of the time,
// which a stock Linux desktop may lack the decoder for.
void media_part(std::string& out, const DiagnosticsInputs& in) {
  section(out, "Media formats the window plays");
  if (!in.toolkit || !in.toolkit->media) {
    item(out, "formats", "unavailable: this build has no window shell");
    return;
  }
  for (const auto& support : in.toolkit->media()) {
    item(out, support.format, window::media_support_text(support));
  }
}

std::string_view gpu_name(GpuKind kind) {
  switch (kind) {
    case GpuKind::Nvidia: return "NVIDIA";
    case GpuKind::Amd: return "AMD";
    case GpuKind::None: break;
  }
  return "none found (no NVIDIA or AMD compute device)";
}

void runtime_part(std::string& out, const DiagnosticsInputs& in) {
  section(out, "GPU and runtime");
  item(out, "GPU", gpu_name(detect_gpu_kind(in.system_root)));
  if (!in.data_dir) {
    item(out, "runtime", "unavailable: no data folder");
    return;
  }
  const fs::path data = *in.data_dir;
  const fs::path runtime = data / settings::kRuntimeDir;
  const fs::path interpreter = data / settings::kVenvDir / "bin" / "python";
  item(out, "runtime ready marker",
       is_file(data / settings::kReadyMarker) ? "present" : "absent (first launch not finished)");

  // uv: the provisioned one first, as the boot run picks it.
  const fs::path own_uv = runtime / "uv";
  std::optional<fs::path> uv = is_file(own_uv) ? std::optional(own_uv) : find_in_path("uv");
  if (uv) {
    item(out, "uv", tool_version(*uv, {"--version"}, in.probe_deadline) + " — " +
                        (*uv == own_uv ? "provisioned" : "the machine's") + ", " + uv->string());
  } else {
    item(out, "uv", "not found (neither provisioned nor on the machine)");
  }

  if (is_file(interpreter)) {
    item(out, "Python", tool_version(interpreter, {"--version"}, in.probe_deadline) +
                            " — private environment, " + interpreter.string());
    std::ifstream cfg(data / settings::kVenvDir / "pyvenv.cfg");
    for (std::string line; std::getline(cfg, line);) {
      if (line.starts_with("home")) item(out, "  environment made from", line);
    }
    item(out, "PyTorch", torch_build_report(interpreter, in.probe_deadline));
  } else {
    item(out, "Python", "no private environment (" + interpreter.string() + " is missing)");
    item(out, "PyTorch", "unavailable: no private environment");
  }

  const fs::path own_ffmpeg = runtime / "ffmpeg" / "ffmpeg";
  std::optional<fs::path> ffmpeg =
      is_file(own_ffmpeg) ? std::optional(own_ffmpeg) : find_in_path("ffmpeg");
  if (ffmpeg) {
    item(out, "FFmpeg", tool_version(*ffmpeg, {"-version"}, in.probe_deadline) + " — " +
                            (*ffmpeg == own_ffmpeg ? "provisioned" : "the machine's") + ", " +
                            ffmpeg->string());
  } else {
    item(out, "FFmpeg", "not found (neither provisioned nor on the machine)");
  }
}

// Bytes the files under `folder` take on disk (links not followed); an error when the folder
// is missing. Unreadable parts are skipped and counted.
std::expected<std::uint64_t, std::string> disk_use(const fs::path& folder, std::size_t& skipped) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return std::unexpected(std::string("absent"));
  std::uint64_t total = 0;
  const auto add = [&](const fs::path& p) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) {
      total += static_cast<std::uint64_t>(st.st_blocks) * 512;
    } else {
      ++skipped;
    }
  };
  add(folder);
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return total;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return std::unexpected(ec.message());
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      ++skipped;
      ec.clear();
      continue;
    }
    add(it->path());
  }
  return total;
}

void disk_part(std::string& out, const DiagnosticsInputs& in) {
  section(out, "Disk use");
  std::vector<std::pair<std::string, fs::path>> parts;
  if (in.data_dir) {
    const fs::path data = *in.data_dir;
    parts = {{"data folder (all)", data},
             {"environment", data / settings::kVenvDir},
             {"runtime tools", data / settings::kRuntimeDir},
             {"studio update slot", data / settings::kOverrideActive},
             {"studio pending slot", data / settings::kOverridePending},
             {"studio previous slot", data / settings::kOverridePrevious},
             {"logs", log_folder(data)}};
  } else {
    item(out, "data folder", "unavailable: " + in.data_dir.error());
  }
  if (auto cache = uv_cache_dir_from_env()) {
    parts.emplace_back("uv cache", *cache);
  } else {
    item(out, "uv cache", "unavailable: no folder can be formed from the environment");
  }
  std::map<std::uint64_t, fs::path> file_systems;
  for (const auto& [name, path] : parts) {
    std::size_t skipped = 0;
    auto used = disk_use(path, skipped);
    std::string text = used ? human_bytes(*used) : std::string(used.error());
    if (skipped) text += " (" + std::to_string(skipped) + " entries unreadable)";
    item(out, name, text + " — " + path.string());
    if (auto near = nearest_existing_folder(path)) {
      if (auto space = os::folder_space(*near)) file_systems.emplace(space->device, *near);
    }
  }
  for (const auto& [device, folder] : file_systems) {
    auto space = os::folder_space(folder);
    item(out, "free space on the file system of " + folder.string(),
         space ? human_bytes(space->available) : "unavailable: " + space.error());
  }
}

void network_part(std::string& out) {
  section(out, "Proxy and mirror variables");
  std::vector<std::string> found;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    if (!report::is_network_variable(entry.substr(0, eq))) continue;
    found.push_back(std::string(entry.substr(0, eq)) + " = " +
                    report::redact_variable_value(entry.substr(eq + 1)));
  }
  std::sort(found.begin(), found.end());
  if (found.empty()) out += "none set\n";
  for (const auto& line : found) out += line + "\n";
}

// What every download, uv command and the backend get, and where each value comes from.
void effective_network_part(std::string& out, const DiagnosticsInputs& in) {
  section(out, "Effective network");
  if (!in.data_dir) {
    out += "unavailable: no data folder\n";
    return;
  }
  const network::LoadedNetworkSettings loaded = network::load_network_settings(*in.data_dir);
  item(out, "settings file", (*in.data_dir / network::kNetworkSettingsFile).string());
  if (loaded.problem) out += *loaded.problem + "\n";
  for (const auto& line : network::describe_network(network::current_network(*in.data_dir))) {
    out += line + "\n";
  }
  if (in.toolkit && !in.toolkit->web_proxy.empty()) {
    item(out, "Web view proxy", in.toolkit->web_proxy);
  }
}

void logs_part(std::string& out, const DiagnosticsInputs& in) {
  for (const auto stream : {report::LogStream::Shell, report::LogStream::Backend}) {
    const std::string name(stream == report::LogStream::Shell ? report::kShellLogName
                                                               : report::kBackendLogName);
    section(out, "Last " + std::to_string(in.log_lines) + " lines of " + name);
    if (!in.data_dir) {
      out += "unavailable: no data folder\n";
      continue;
    }
    auto lines = report::last_log_lines(log_folder(*in.data_dir), stream, in.log_lines);
    if (!lines) {
      out += "unavailable: " + lines.error() + "\n";
      continue;
    }
    if (lines->empty()) out += "(empty)\n";
    // Written masked already; masked again for files an older build wrote.
    for (const auto& line : *lines) out += report::redact_credentials(line) + "\n";
  }
}

}  // namespace

std::string diagnostics_report(const DiagnosticsInputs& in) {
  std::string out;
  out += std::string(settings::kProductName) + " diagnostics\n";
  shell_and_studio(out, in);
  system_part(out, in);
  media_part(out, in);
  runtime_part(out, in);
  disk_part(out, in);
  network_part(out);
  effective_network_part(out, in);
  logs_part(out, in);
  // Every part masks what it shows; this catches an address a tool printed itself.
  return report::redact_secrets(report::redact_credentials(out));
}

}  // namespace zefra
