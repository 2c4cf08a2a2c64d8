#include "provision/torch_backend.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "common/text.h"
#include "provision/uv_command.h"
#include "report/redact.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

// Prints one JSON line; -I keeps the current folder and PYTHON* variables out of the import.
constexpr std::string_view kTorchProbe =
    "import json, torch\n"
    "mps = getattr(getattr(torch, 'backends', None), 'mps', None)\n"
    "print(json.dumps({'version': str(torch.__version__),\n"
    "                  'cuda': torch.version.cuda,\n"
    "                  'hip': getattr(torch.version, 'hip', None),\n"
    "                  'gpu': bool(torch.cuda.is_available()),\n"
    "                  'mps': bool(mps is not None and mps.is_available())}))\n";

std::optional<int> parse_int(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The build a UV_TORCH_BACKEND value asks for; for values it does not know (auto, xpu, ...)
// the machine's GPU decides, as it does for uv.
TorchBuild build_for_gpu(GpuKind gpu) {
  switch (gpu) {
    case GpuKind::Nvidia:
      return TorchBuild::Cuda;
    case GpuKind::Amd:
      return TorchBuild::Rocm;
    case GpuKind::None:
      break;
  }
  return TorchBuild::Cpu;
}

TorchBuild build_for_env(std::string_view value, GpuKind gpu) {
  if (value == "cpu") return TorchBuild::Cpu;
  if (value.starts_with("cu")) return TorchBuild::Cuda;
  if (value.starts_with("rocm")) return TorchBuild::Rocm;
  return build_for_gpu(gpu);
}

std::string last_line(std::string_view text) {
  std::string_view last;
  for (auto line : split_lines(text)) {
    if (is_valid_utf8(line) && !trim_unicode(line).empty()) last = trim_unicode(line);
  }
  return std::string(last);
}

}  // namespace

std::string UvVersion::to_string() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<UvVersion> parse_uv_version(std::string_view text) {
  if (!text.starts_with("uv ")) return std::nullopt;
  text.remove_prefix(3);
  const auto end = text.find_first_of(" \r\n");
  std::string_view number = text.substr(0, end);
  // A pre-release ("0.8.0-rc1") or build suffix does not change the comparison that matters.
  if (auto cut = number.find_first_of("-+"); cut != std::string_view::npos) {
    number = number.substr(0, cut);
  }
  UvVersion v;
  int* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = number.find('.');
    if ((dot == std::string_view::npos) != (i == 2)) return std::nullopt;
    auto n = parse_int(number.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    number = i == 2 ? std::string_view{} : number.substr(dot + 1);
  }
  return v;
}

std::expected<UvVersion, std::string> query_uv_version(const fs::path& uv,
                                                       std::chrono::milliseconds deadline) {
  auto run = os::run_bounded(uv_command(uv, network::NetworkAccess{}, {"--version"}), deadline);
  if (!run) return std::unexpected(run.error());
  if (!run->status.success()) {
    std::string why = "`uv --version` ended with " + run->status.to_string();
    if (auto line = last_line(run->err); !line.empty()) why += ": " + line;
    return std::unexpected(why);
  }
  auto version = parse_uv_version(trim_unicode(is_valid_utf8(run->out) ? run->out : ""));
  if (!version) return std::unexpected("`uv --version` printed no version");
  return *version;
}

TorchBackendChoice choose_torch_backend(os::HostOs os,
                                        const std::expected<UvVersion, std::string>& uv_version,
                                        std::string_view uv_path, std::string_view env_value,
                                        GpuKind gpu) {
  if (os == os::HostOs::MacOS) return {{}, {}, TorchBuild::MacOS};

  const bool capable = uv_version && *uv_version >= kTorchBackendMinUv;
  if (capable && !env_value.empty()) {
    // uv reads the variable itself; a flag on the command line would win over it.
    return {{},
            "UV_TORCH_BACKEND is set to \"" + std::string(env_value) +
                "\": uv installs that PyTorch build.",
            build_for_env(env_value, gpu)};
  }
  if (capable) {
    return {{"--torch-backend", "auto"},
            "uv " + uv_version->to_string() +
                " picks the PyTorch build for this machine's GPU (--torch-backend auto); "
                "UV_TORCH_BACKEND chooses another (for example cpu or cu128).",
            build_for_gpu(gpu)};
  }

  std::string why = uv_version ? "uv " + uv_version->to_string() + " at " + std::string(uv_path) +
                                     " is older than " + kTorchBackendMinUv.to_string()
                               : "The version of uv at " + std::string(uv_path) +
                                     " could not be told (" + uv_version.error() + ")";
  why +=
      ", so it cannot pick the PyTorch build for this machine's GPU: installing from the default "
      "package index (the CUDA build on Linux). Update that uv, or remove it from PATH so the "
      "shell downloads its own, to get the matching build.";
  if (!env_value.empty()) why += " It may ignore UV_TORCH_BACKEND.";
  return {{}, why, env_value.empty() ? TorchBuild::Cuda : build_for_env(env_value, gpu)};
}

TorchBackendChoice with_torch_mirror(TorchBackendChoice choice, const network::EffectiveNetwork& network) {
  std::vector<std::string> mirror = network::torch_mirror_args(network);
  if (mirror.empty()) return choice;
  // "--torch-backend auto" would send uv to the PyTorch servers instead of the mirror.
  auto& args = choice.args;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--torch-backend" && it + 1 != args.end()) {
      it = args.erase(it, it + 2);
    } else {
      ++it;
    }
  }
  args.insert(args.end(), mirror.begin(), mirror.end());
  choice.note = "PyTorch comes from the PyTorch index mirror " +
                report::redact_variable_value(network.torch_mirror.value) +
                " (Network settings)";
  return choice;
}

TorchBackendChoice torch_backend_for(const fs::path& uv) {
  const char* env = std::getenv(std::string(kTorchBackendEnv).c_str());
  // macOS installs never depend on the version, so uv is not even asked there.
  if (os::kHostOs == os::HostOs::MacOS) {
    return choose_torch_backend(os::kHostOs, UvVersion{}, uv.string(), env ? env : "",
                                GpuKind::None);
  }
  return choose_torch_backend(os::kHostOs, query_uv_version(uv, settings::kUvVersionTimeout),
                              uv.string(), env ? env : "", detect_gpu_kind());
}

std::string describe_torch_probe(const std::expected<os::BoundedOutput, std::string>& run) {
  const std::string cannot = "Could not tell which PyTorch build was installed: ";
  if (!run) return cannot + run.error() + ".";
  if (!run->status.success()) {
    const std::string line = last_line(run->err);
    return cannot +
           (line.empty() ? "the interpreter ended with " + run->status.to_string() : line) + ".";
  }
  auto j = nlohmann::json::parse(last_line(run->out), nullptr, /*allow_exceptions=*/false);
  if (!j.is_object() || !j["version"].is_string()) {
    return cannot + "the interpreter gave no answer.";
  }
  const auto text = [&](const char* key) {
    return j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  const bool gpu = j["gpu"].is_boolean() && j["gpu"].get<bool>();
  const bool mps = j["mps"].is_boolean() && j["mps"].get<bool>();
  std::string build;
  if (!text("hip").empty()) {
    build = "ROCm build (HIP " + text("hip") + "), GPU usable: " + (gpu ? "yes" : "no");
  } else if (!text("cuda").empty()) {
    build = "CUDA build (CUDA " + text("cuda") + "), GPU usable: " + (gpu ? "yes" : "no");
  } else if (mps) {
    build = "build for the Apple GPU (MPS), GPU usable: yes";
  } else {
    build = "CPU build, no GPU";
  }
  return "PyTorch " + text("version") + " installed: " + build + ".";
}

std::string torch_build_report(const fs::path& interpreter, std::chrono::milliseconds deadline) {
  return describe_torch_probe(os::run_bounded(
      os::make_command(interpreter.string(), {"-I", "-c", std::string(kTorchProbe)}),
      deadline));
}

}  // namespace zefra
