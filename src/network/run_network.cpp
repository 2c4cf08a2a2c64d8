#include "network/run_network.h"

#include "network/proxy_keyring.h"
#include "network/proxy_password.h"
#include "network/system_proxy.h"
#include "network/trusted_certificates.h"
#include "report/redact.h"

namespace zefra::network {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleFile = "trusted-certificates.pem";

EffectiveNetwork resolve_for(const NetworkSettings& settings) {
  return resolve_network(settings, current_net_environment(),
                         [](std::string_view url) { return network::system_proxies_for(url); });
}

// The network for `chosen`, with the certificate bundle the last run prepared: this only reads.
EffectiveNetwork network_from(const fs::path& data_dir, const NetworkSettings& chosen) {
  EffectiveNetwork net = resolve_for(chosen);
  const fs::path bundle = data_dir / settings::kRuntimeDir / std::string(kBundleFile);
  std::error_code ec;
  if (!chosen.extra_certificates.empty() && fs::is_regular_file(bundle, ec)) {
    net.ca_bundle = bundle.string();
  }
  return net;
}

}  // namespace

EffectiveNetwork current_network(const fs::path& data_dir) {
  return network_from(data_dir, load_network_settings(data_dir).settings);
}

EffectiveNetwork current_network_with_password(const fs::path& data_dir) {
  return network_from(
      data_dir, network::read_settings_with_password(data_dir, network::system_keyring()).settings);
}

NetworkAccess network_for_run(const report::Reporter& report, const fs::path& data_dir,
                              const settings::DownloadLimits& limits) {
  LoadedNetworkSettings loaded =
      network::load_settings_with_password(data_dir, network::system_keyring());
  if (loaded.problem) report.log(*loaded.problem);
  if (loaded.password_note) report.log(*loaded.password_note);
  EffectiveNetwork net = resolve_for(loaded.settings);
  if (!loaded.settings.extra_certificates.empty()) {
    auto bundle = prepare_certificate_bundle(
        loaded.settings.extra_certificates,
        data_dir / settings::kRuntimeDir / std::string(kBundleFile));
    if (bundle) {
      net.ca_bundle = bundle->string();
    } else {
      net.certificate_problem = bundle.error();
      report.log(bundle.error());
    }
  }
  const ProxyRoute route = net.proxy_for(kDefaultIndexUrl);
  if (!route.proxy.empty()) {
    report.log("Downloads go through the proxy " + report::redact_variable_value(route.proxy) + " (" +
               std::string(source_name(route.source)) + ")");
  }
  return NetworkAccess(limits, std::move(net));
}

}  // namespace zefra::network
