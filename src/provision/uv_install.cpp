#include "provision/uv_install.h"

#include <iterator>

#include "common/pycache_prefix.h"

namespace zefra {
namespace fs = std::filesystem;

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

os::Command uv_install_command(os::HostOs os, const fs::path& uv,
                                     const fs::path& interpreter, const fs::path& data_dir,
                                     const TorchBackendChoice& choice,
                                     std::vector<std::string> what) {
  os::Command command =
      os::make_command(uv.string(), pip_install_args(interpreter, choice, std::move(what)));
  // uv compiles with the environment's interpreter, which puts the files where this variable
  // says, as the backend's imports will look for them.
  if (auto pycache = pycache_prefix_variable(os, data_dir)) {
    command.env_set.push_back(std::move(*pycache));
  }
  return command;
}

}  // namespace zefra
