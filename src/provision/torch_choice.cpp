#include "provision/torch_choice.h"

#include <cstdlib>
#include <string>

#include "common/text.h"
#include "provision/gpu_kind.h"

namespace zefra {

TorchBuild torch_build_of_mirror(std::string_view mirror_url) {
  std::string_view path = mirror_url;
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string last = ascii_lower(path.substr(path.rfind('/') + 1));
  if (last == "cpu") return TorchBuild::Cpu;
  if (last.starts_with("rocm")) return TorchBuild::Rocm;
  return TorchBuild::Cuda;
}

TorchBackendChoice torch_choice_for(const ToolNeed& uv, const network::EffectiveNetwork& network) {
  TorchBackendChoice choice;
  if (uv.source == ToolSource::Download) {
    const char* env = std::getenv(std::string(kTorchBackendEnv).c_str());
    choice = choose_torch_backend(os::kHostOs, kTorchBackendMinUv, "", env ? env : "",
                                  os::kHostOs == os::HostOs::MacOS ? GpuKind::None
                                                                   : detect_gpu_kind());
    // Its version is not known before the download; the note says which uv it is.
    const std::string assumed = "uv " + kTorchBackendMinUv.to_string() + " ";
    if (choice.note.starts_with(assumed)) {
      choice.note = "The downloaded uv " + choice.note.substr(assumed.size());
    }
  } else {
    choice = torch_backend_for(uv.path);
  }
  const bool mirrored = !network.torch_mirror.value.empty();
  choice = with_torch_mirror(std::move(choice), network);
  if (mirrored && choice.build != TorchBuild::MacOS) {
    choice.build = torch_build_of_mirror(network.torch_mirror.value);
  }
  return choice;
}

}  // namespace zefra
