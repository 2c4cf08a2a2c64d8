// What uv says of its version, and the PyTorch build chosen from it, the UV_TORCH_BACKEND
// value and the GPU; and the line made of the interpreter's answer about the installed
// PyTorch. A version read is one "uv X.Y.Z" gives back; no choice ever hands uv anything but
// "--torch-backend auto" (a value the user set is left to uv alone).
#include <string>

#include "fuzz_support.h"
#include "provision/torch_backend.h"

using zefra::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zefra::fuzz::Pieces in(data, size);
  const std::uint8_t shape = in.byte();
  const std::string_view env_value = in.piece();
  const std::string_view uv_path = in.piece();
  const std::string_view probe_out = in.piece();
  const std::string_view text = in.rest();

  const auto version = zefra::parse_uv_version(text);
  if (version) {
    check(version->major >= 0 && version->minor >= 0 && version->patch >= 0,
          "a negative version part", text);
    check(zefra::parse_uv_version("uv " + version->to_string()) == version,
          "a version does not read back", text);
  }
  const auto os = (shape & 1) ? zefra::os::HostOs::MacOS : zefra::os::HostOs::Linux;
  const auto gpu = static_cast<zefra::GpuKind>((shape >> 1) % 3);
  const std::expected<zefra::UvVersion, std::string> asked =
      version ? std::expected<zefra::UvVersion, std::string>(*version)
              : std::unexpected(std::string(text));
  const auto choice = zefra::choose_torch_backend(os, asked, uv_path, env_value, gpu);
  check(choice.args.empty() ||
            choice.args == std::vector<std::string>{"--torch-backend", "auto"},
        "uv is handed a PyTorch build other than auto", env_value);

  zefra::os::BoundedOutput run;
  run.status = zefra::os::ExitStatus{(shape >> 3) & 1 ? 1 << 8 : 0};
  run.out = std::string(probe_out);
  run.err = std::string(text);
  (void)zefra::describe_torch_probe(run);
  (void)zefra::describe_torch_probe(std::unexpected(std::string(probe_out)));
  return 0;
}
