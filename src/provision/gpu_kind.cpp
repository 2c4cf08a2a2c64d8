#include "provision/gpu_kind.h"

#include "common/fs_util.h"

namespace zefra {

// Linux: the NVIDIA kernel driver publishes /proc/driver/nvidia/version, and the AMD compute
// driver (what ROCm needs) creates /dev/kfd. The same signals uv's own detection relies on.
// macOS needs no probe: its PyTorch build is always the one with Metal (MPS).
GpuKind detect_gpu_kind(const std::filesystem::path& root) {
  if (exists_follow(root / "proc/driver/nvidia/version")) return GpuKind::Nvidia;
  if (exists_follow(root / "dev/kfd")) return GpuKind::Amd;
  return GpuKind::None;
}

}  // namespace zefra
