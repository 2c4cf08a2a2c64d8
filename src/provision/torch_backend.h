#pragma once
// Which PyTorch build the installs ask uv for. On Linux the default package index serves the
// CUDA build to every machine, so a uv that can (0.7.14 and later) is told to pick the build
// for the machine's GPU itself; the user's UV_TORCH_BACKEND, which uv reads on its own, wins
// over that. On macOS the default index already has the build that uses the GPU, and the
// install commands stay as they always were.

#include <chrono>
#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/effective_network.h"
#include "os/host_os.h"
#include "os/process/bounded_run.h"
#include "provision/gpu_kind.h"

namespace zefra {

struct UvVersion {
  int major = 0, minor = 0, patch = 0;
  auto operator<=>(const UvVersion&) const = default;
  std::string to_string() const;
};

/// The first uv that picks the PyTorch build by itself (`--torch-backend auto`).
inline constexpr UvVersion kTorchBackendMinUv{0, 7, 14};
/// Environment variable uv reads for the PyTorch build; set, it is left to uv alone.
inline constexpr std::string_view kTorchBackendEnv = "UV_TORCH_BACKEND";

/// "uv 0.7.14" or "uv 0.7.14 (5f3b3b4 2025-06-20)" -> 0.7.14; nullopt for anything else.
std::optional<UvVersion> parse_uv_version(std::string_view text);

/// Asks `uv --version`, giving it `deadline` to answer.
std::expected<UvVersion, std::string> query_uv_version(const std::filesystem::path& uv,
                                                       std::chrono::milliseconds deadline);

enum class TorchBuild { Cuda, Rocm, Cpu, MacOS };

struct TorchBackendChoice {
  /// Added to the PyTorch install and the requirements install, after the interpreter.
  std::vector<std::string> args;
  /// Why, for the log; empty when there is nothing to say.
  std::string note;
  /// The build those installs are expected to bring (for the free-space estimate).
  TorchBuild build = TorchBuild::Cuda;
};

/// The choice for a uv of `uv_version` (or the error of asking it) on `os`, with
/// UV_TORCH_BACKEND set to `env_value` (empty: unset) and the GPU `gpu`. `uv_path` only
/// appears in the note.
TorchBackendChoice choose_torch_backend(os::HostOs os,
                                        const std::expected<UvVersion, std::string>& uv_version,
                                        std::string_view uv_path, std::string_view env_value,
                                        GpuKind gpu);

/// `choice` pointed at the PyTorch index mirror of `network` when one is set (the arguments
/// are the network's, torch_mirror_args): the mirror replaces uv's own choice of the PyTorch
/// index (which would fetch from the PyTorch servers), since the mirror is the build the user
/// picked; the log note says so.
TorchBackendChoice with_torch_mirror(TorchBackendChoice choice, const network::EffectiveNetwork& network);

/// The choice for the uv at `uv` on this machine: asks its version (a uv found on PATH may
/// be old), reads UV_TORCH_BACKEND and looks at the GPU (the mirror is applied where the run
/// makes its one choice, torch_choice.h).
TorchBackendChoice torch_backend_for(const std::filesystem::path& uv);

/// The log line after the PyTorch install: the version and build the interpreter reports
/// (version, CUDA or ROCm or neither, whether the GPU is usable), or why that could not be
/// told. Never fails; the interpreter gets `deadline` to answer.
std::string torch_build_report(const std::filesystem::path& interpreter,
                               std::chrono::milliseconds deadline);
/// The line for one run of the probe (or the error of running it).
std::string describe_torch_probe(const std::expected<os::BoundedOutput, std::string>& run);

}  // namespace zefra
