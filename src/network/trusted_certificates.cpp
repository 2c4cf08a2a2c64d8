#include "network/trusted_certificates.h"

#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/fs_util.h"

namespace zefra::network {
namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxStore = 16 * 1024 * 1024;
}

const std::vector<fs::path>& system_certificate_files() {
  static const std::vector<fs::path> files = {
      "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch
      "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",              // openSUSE
      "/etc/ssl/cert.pem",                   // macOS, Alpine
  };
  return files;
}

std::expected<fs::path, std::string> prepare_certificate_bundle(
    const fs::path& extra, const fs::path& target, const std::vector<fs::path>& system_files) {
  auto own = read_regular_file_bounded(extra, kMaxStore);
  if (!own) {
    return std::unexpected("The extra certificate file " + extra.string() +
                           " cannot be read: " + own.error());
  }
  if (own->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return std::unexpected("The extra certificate file " + extra.string() +
                           " holds no PEM certificate");
  }
  std::string bundle;
  for (const auto& file : system_files) {
    if (!is_regular_file_follow(file)) continue;
    auto store = read_regular_file_bounded(file, kMaxStore);
    if (store) {
      bundle = std::move(*store);
      break;
    }
  }
  if (!bundle.empty() && !bundle.ends_with('\n')) bundle += '\n';
  bundle += *own;
  if (!bundle.ends_with('\n')) bundle += '\n';
  if (auto old = read_regular_file_bounded(target, kMaxStore); old && *old == bundle) return target;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (auto r = write_file_durable(target, bundle); !r) {
    return std::unexpected("The trusted certificates cannot be written to " + target.string() +
                           ": " + os_error_text(r.error()));
  }
  return target;
}

}  // namespace zefra::network
