#include "network/run_network.h"

#include "network/system_proxy.h"
#include "network/trusted_certificates.h"
#include "report/redact.h"

namespace zefra {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundleFile = "trusted-certificates.pem";

EffectiveNetwork resolve_for(const NetworkSettings& settings) {
  return resolve_network(settings, current_net_environment(),
                         [](std::string_view url) { return network::system_proxies_for(url); });
}

}  // namespace

EffectiveNetwork current_network(const fs::path& data_dir) {
  const NetworkSettings settings = load_network_settings(data_dir).settings;
  EffectiveNetwork net = resolve_for(settings);
  // The bundle the last run prepared; this one only reads.
  const fs::path bundle = data_dir / settings::kRuntimeDir / std::string(kBundleFile);
  std::error_code ec;
  if (!settings.extra_certificates.empty() && fs::is_regular_file(bundle, ec)) {
    net.ca_bundle = bundle.string();
  }
  return net;
}

NetworkAccess network_for_run(const report::Reporter& report, const fs::path& data_dir,
                              const settings::DownloadLimits& limits) {
  LoadedNetworkSettings loaded = load_network_settings(data_dir);
  if (loaded.problem) report.log(*loaded.problem);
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

}  // namespace zefra
