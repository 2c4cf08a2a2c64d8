#include "provision/uv_command.h"

#include <iterator>
#include <string_view>

#include "common/pycache_prefix.h"

namespace zefra {
namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> uv_environment(os::HostOs host) {
  if (host != os::HostOs::MacOS) return {};
  return {{"UV_PYTHON_PREFERENCE", "only-managed"}};
}

os::Command uv_command(const std::filesystem::path& uv, const network::NetworkAccess& net,
                       std::vector<std::string> args, os::HostOs host) {
  os::Command command = os::make_command(uv.string(), std::move(args));
  for (auto& variable : uv_environment(host)) command.env_set.push_back(std::move(variable));
  network::apply_uv_network(command, net.network);
  return command;
}

std::vector<std::string> pip_install_args(const fs::path& interpreter,
                                          const TorchBackendChoice& choice,
                                          std::vector<std::string> what) {
  std::vector<std::string> args{"pip", "install", "--python", interpreter.string()};
  args.insert(args.end(), choice.args.begin(), choice.args.end());
  args.emplace_back(kCompileBytecodeArg);
  args.insert(args.end(), std::make_move_iterator(what.begin()),
              std::make_move_iterator(what.end()));
  return args;
}

os::Command uv_install_command(os::HostOs os, const fs::path& uv, const fs::path& interpreter,
                               const fs::path& data_dir, const TorchBackendChoice& choice,
                               std::vector<std::string> what, const network::NetworkAccess& net) {
  // No interpreter preference: the install names its interpreter (see the header).
  os::Command command =
      os::make_command(uv.string(), pip_install_args(interpreter, choice, std::move(what)));
  // uv compiles with the environment's interpreter, which puts the files where this variable
  // says, as the backend's imports will look for them.
  if (auto pycache = pycache_prefix_variable(os, data_dir)) {
    command.env_set.push_back(std::move(*pycache));
  }
  network::apply_uv_network(command, net.network);
  return command;
}

}  // namespace zefra
