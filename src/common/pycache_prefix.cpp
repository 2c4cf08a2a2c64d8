#include "common/pycache_prefix.h"

#include "common/settings.h"

namespace zefra {

std::optional<std::pair<std::string, std::string>> pycache_prefix_variable(
    HostOs os, const std::filesystem::path& data_dir) {
  switch (os) {
    case HostOs::MacOS:
      return std::pair{std::string(kPycachePrefixVariable),
                       (data_dir / settings::kPycacheDir).string()};
    case HostOs::Linux:
      break;
  }
  return std::nullopt;
}

}  // namespace zefra
