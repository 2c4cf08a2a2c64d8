#pragma once
// Which kind of GPU compute this machine offers, as far as a quick look can tell. Only used
// to guess which PyTorch build uv will pick, for the free-space estimate.

#include <filesystem>

namespace zefra {

enum class GpuKind { None, Nvidia, Amd };

/// Looks under `root` (the file-system root; tests pass a fake tree). Never fails: anything
/// it cannot read counts as absent.
GpuKind detect_gpu_kind(const std::filesystem::path& root = "/");

}  // namespace zefra
