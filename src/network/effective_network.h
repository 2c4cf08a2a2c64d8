#pragma once
// The one network every consumer gets (the shell's curl downloads, every uv command, the
// backend): the user's settings first, then the environment the app was started with, then
// the desktop's settings. Whatever the source, loopback never goes through a proxy.
// Built once per boot run (so a saved change applies to the next attempt); pure apart from the
// system lookup it is given. Any thread.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/network_settings.h"
#include "os/process/process.h"

namespace zefra::network {

/// Where a value came from.
enum class NetSource { Setting, Environment, System, Default };
std::string_view source_name(NetSource source);

/// The variables of the start-up environment that bear on the network, by name as written.
using NetEnvironment = std::map<std::string, std::string>;
/// Those of this process's environment.
NetEnvironment current_net_environment();

/// The proxies the system gives for an address (network::system_proxies_for's form).
using SystemProxyLookup = std::function<std::vector<std::string>(std::string_view url)>;

/// `user_value` (a NO_PROXY list, maybe empty) with the loopback exceptions added where
/// missing.
std::string merged_no_proxy(std::string_view user_value);

struct ProxyRoute {
  std::string proxy;  // empty: direct
  NetSource source = NetSource::Default;
};

struct NetValue {
  std::string value;  // empty: not set
  NetSource source = NetSource::Default;
};

struct EffectiveNetwork {
  /// False for a network nobody configured (the tests' default): commands are left as they
  /// are, inheriting the shell's environment.
  bool configured = false;
  NetworkSettings settings;
  NetEnvironment environment;
  SystemProxyLookup system;
  NetValue index_mirror, torch_mirror, python_mirror, downloads_mirror;
  /// The file of trusted certificates to hand on (the system's store with the extra file
  /// appended), when an extra file is set; and a problem with it for the log.
  std::string ca_bundle;
  std::optional<std::string> certificate_problem;

  /// The proxy for `url`: none for loopback; the setting; the environment's (honouring its
  /// NO_PROXY); the system's.
  ProxyRoute proxy_for(std::string_view url) const;
  /// The merged NO_PROXY list to hand on.
  std::string no_proxy() const;
};

/// The network for `settings` with `env` as the start-up environment and `system` as the
/// desktop's settings (may be empty: no system lookup).
EffectiveNetwork resolve_network(const NetworkSettings& settings, NetEnvironment env,
                                 SystemProxyLookup system);

/// The proxy variables curl, uv and Python read, set to `proxy` (or cleared, with NO_PROXY
/// "*", for a direct route), plus NO_PROXY; for a network nobody configured, NO_PROXY only.
std::vector<std::pair<std::string, std::string>> proxy_variables(const EffectiveNetwork& net,
                                                                 const ProxyRoute& route);

/// What a curl request for `url` gets: the proxy route and the trusted certificates.
void apply_curl_network(os::Command& command, const EffectiveNetwork& net,
                        std::string_view url);

/// The address a download of the shell's own fetches from: `url` moved onto the download
/// mirror when one is set.
std::string download_address(const EffectiveNetwork& net, std::string_view url);

/// What every uv command gets: the proxy for the package index, the index mirror
/// (UV_DEFAULT_INDEX), the Python download mirror (UV_PYTHON_INSTALL_MIRROR), the system's
/// certificates (UV_SYSTEM_CERTS) and the extra ones (SSL_CERT_FILE).
void apply_uv_network(os::Command& command, const EffectiveNetwork& net);

/// The arguments that point the PyTorch install at the PyTorch index mirror (an index named
/// "pytorch" that torch and torchvision come from); none when no mirror is set.
std::vector<std::string> torch_mirror_args(const EffectiveNetwork& net);

/// The backend's variables: the proxy (the one for the default package index), NO_PROXY and
/// the certificates, for the studio's own downloads.
std::vector<std::pair<std::string, std::string>> backend_network_env(const EffectiveNetwork& net);

/// What the web view gets: the proxy the app's downloads take (the one for the default
/// package index; "" for none), and the hosts that skip it (the loopback exceptions).
struct WebViewProxy {
  std::string proxy;
  std::vector<std::string> bypass;
};
WebViewProxy web_view_proxy(const EffectiveNetwork& net);

/// Lines for the diagnostics report: each value, where it came from, credentials masked.
std::vector<std::string> describe_network(const EffectiveNetwork& net);

/// Where the default package index is: the address the backend's and uv's proxy is looked up
/// for.
inline constexpr std::string_view kDefaultIndexUrl = "https://pypi.org/simple/";

}  // namespace zefra::network
