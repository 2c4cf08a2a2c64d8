// The user's network settings (file, validation, what the page sees) and the one network every
// consumer is given from them, the start-up environment and the system.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/fs_util.h"
#include "common/url_parts.h"
#include "network/effective_network.h"
#include "network/mac_proxy_table.h"
#include "network/network_settings.h"
#include "network/trusted_certificates.h"
#include "provision/torch_backend.h"
#include "provision/uv_command.h"
#include "provision/uv_network.h"
#include "support/scratch.h"

namespace zefra {
namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

std::string env_value(const Env& env, std::string_view name) {
  std::string found = "(unset)";
  for (const auto& [k, v] : env)
    if (k == name) found = v;  // the last one wins, as in the child
  return found;
}

TEST(ProxyAddress, MalformedOnesAreRefusedWithASentence) {
  struct Case {
    std::string address;
    bool ok;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", true},
      {"proxy.example:3128", true},  // taken as http
      {"socks5h://10.0.0.1:1080", true},
      {"http://[::1]:8080", true},
      {"", false},
      {"http://", false},
      {"http://proxy example:3128", false},
      {"http://proxy.example:99999", false},
      {"http://proxy.example:", false},
      {"ftp://proxy.example:21", false},
      {"http://bob:secret@proxy.example:3128", false},  // credentials have their own fields
      {"http://proxy.example:3128/path", false},
      {"http://proxy..example:3128", false},
      {"http://proxy.example:3128\n", false},
  };
  for (const auto& c : cases) {
    const auto problem = network::proxy_address_problem(c.address);
    EXPECT_EQ(!problem.has_value(), c.ok) << c.address << ": " << problem.value_or("");
    if (problem) {
      EXPECT_TRUE(problem->ends_with(".")) << *problem;  // a sentence, shown as it is
    }
  }
  EXPECT_EQ(network::normalised_proxy_address("proxy.example:3128"), "http://proxy.example:3128");
}

TEST(NetworkSettingsFile, RoundTripsAndIsPrivate) {
  testing::TempDir tmp;
  network::NetworkSettings s;
  s.proxy_mode = network::ProxyMode::Manual;
  s.proxy_address = "http://proxy.example:3128";
  s.proxy_user = "bob";
  s.proxy_password = "p@ss word:/";
  s.index_mirror = "https://mirror.example/simple";
  ASSERT_TRUE(network::save_network_settings(tmp.path(), s));
  const auto loaded = network::load_network_settings(tmp.path());
  EXPECT_FALSE(loaded.problem);
  EXPECT_EQ(loaded.settings, s);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / network::kNetworkSettingsFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The credentials reach the programs percent-encoded.
  EXPECT_EQ(network::proxy_url_with_credentials(s), "http://bob:p%40ss%20word%3A%2F@proxy.example:3128");
  // Invalid settings are never written.
  s.index_mirror = "mirror.example";
  EXPECT_FALSE(network::save_network_settings(tmp.path(), s));
  EXPECT_EQ(network::load_network_settings(tmp.path()).settings.index_mirror,
            "https://mirror.example/simple");
}

TEST(NetworkSettingsFile, ABrokenOrUnknownFileIsReportedKeptAndTheDefaultsUsed) {
  const std::pair<std::string, std::string> cases[] = {
      {"{not json", "it is not JSON"},
      {R"({"version": 7})", "version 7"},
      {R"({"version": 4294967297})", "version 4294967297"},  // not read as 1
      {R"({"version": -1})", "version -1"},
      {R"({"version": 1, "proxy": {"mode": "sometimes"}})", "\"sometimes\" is unknown"},
      {R"({"version": 1, "index_mirror": 3})", "index_mirror is not text"},
      {R"({"version": 1, "proxy": {"mode": "manual", "address": "not an address"}})",
       "not a proxy address"},
  };
  for (const auto& [text, why] : cases) {
    testing::TempDir tmp;
    const fs::path file = tmp.path() / network::kNetworkSettingsFile;
    ASSERT_TRUE(write_file(file, text));
    const auto loaded = network::load_network_settings(tmp.path());
    ASSERT_TRUE(loaded.problem) << text;
    EXPECT_NE(loaded.problem->find(why), std::string::npos) << *loaded.problem;
    EXPECT_NE(loaded.problem->find(file.string()), std::string::npos) << *loaded.problem;
    EXPECT_EQ(loaded.settings, network::NetworkSettings{});
    EXPECT_EQ(read_file(file).value_or(""), text);  // left as it was
  }
  testing::TempDir none;
  EXPECT_FALSE(network::load_network_settings(none.path()).problem);  // no file: defaults, no problem
}

TEST(NetworkSettingsPage, NeverSeesThePasswordAndKeepsItUnlessReplaced) {
  network::NetworkSettings saved;
  saved.proxy_mode = network::ProxyMode::Manual;
  saved.proxy_address = "http://proxy.example:3128";
  saved.proxy_user = "bob";
  saved.proxy_password = "s3cret";
  const nlohmann::json page = network::settings_for_page(saved);
  EXPECT_EQ(page.dump().find("s3cret"), std::string::npos) << page.dump();
  EXPECT_TRUE(page["password_saved"].get<bool>());

  nlohmann::json form = page;
  form["proxy_password"] = "";
  form["keep_password"] = true;
  auto kept = network::settings_from_page(form, saved);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->proxy_password, "s3cret");
  form["proxy_password"] = "n3w";
  EXPECT_EQ(network::settings_from_page(form, saved)->proxy_password, "n3w");
  form["proxy_password"] = "";
  form["keep_password"] = false;
  EXPECT_EQ(network::settings_from_page(form, saved)->proxy_password, "");
  // A new user does not inherit the old user's password.
  form["keep_password"] = true;
  form["proxy_user"] = "alice";
  EXPECT_EQ(network::settings_from_page(form, saved)->proxy_password, "");

  form["proxy_address"] = "http://proxy example";
  auto refused = network::settings_from_page(form, saved);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not a proxy address"), std::string::npos) << refused.error();
  form["proxy_address"] = " http://proxy.example:3128 ";  // blanks around are slips
  EXPECT_EQ(network::settings_from_page(form, saved)->proxy_address, "http://proxy.example:3128");
}

TEST(Loopback, IsRecognisedInEveryForm) {
  for (const char* host : {"localhost", "LOCALHOST", "studio.localhost", "127.0.0.1",
                           "127.1.2.3", "::1", "[::1]",
                           // The address's meaning, not its spelling.
                           "127.1", "127.0.1", "2130706433", "0x7f.0.0.1", "0177.0.0.1",
                           "127.0.0.1.", "localhost.", "studio.localhost.", "[0:0::1]",
                           "0:0:0:0:0:0:0:1", "[::0:1]", "[0000::0001]", "[::ffff:127.0.0.1]",
                           "::FFFF:127.9.8.7", "[::ffff:7f00:1]"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const char* host : {"127.0.0.1.example", "128.0.0.1", "example.com", "localhost.example",
                           "::2", "1270.0.0.1", "127.0.0.-1", "127.0.0.256", "127.0.0.1..",
                           "127..1", "0x80.0.0.1", "1.2.3.4.5", "::ffff:128.0.0.1",
                           "::127.0.0.1", "::1::", "1::1::1", ":::1", "[::ffff:127.0.0.01]",
                           "0:0:0:0:0:0:0:0:1", "localhost..", "", "[]"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
  EXPECT_EQ(network::merged_no_proxy(""), "localhost,127.0.0.1,::1,127.0.0.0/8,::ffff:127.0.0.0/104");
  EXPECT_EQ(network::merged_no_proxy("corp.example, 127.0.0.1"),
            "corp.example,127.0.0.1,localhost,::1,127.0.0.0/8,::ffff:127.0.0.0/104");
}

TEST(Loopback, AddressesReadAsUrlParsersReadThem) {
  using V4 = std::array<std::uint8_t, 4>;
  const std::pair<const char*, std::optional<V4>> v4[] = {
      {"127.1", V4{127, 0, 0, 1}},        {"10.1.2", V4{10, 1, 0, 2}},
      {"0x0A.0.0.1", V4{10, 0, 0, 1}},    {"012.0.0.1", V4{10, 0, 0, 1}},
      {"4294967295", V4{255, 255, 255, 255}}, {"1.2.3.4.", V4{1, 2, 3, 4}},
      {"4294967296", std::nullopt},       {"1.2.65536", std::nullopt},
      {"1.2.3.-4", std::nullopt},         {"08.0.0.1", std::nullopt},
      {"example", std::nullopt},          {"1.2.3.4.5", std::nullopt},
  };
  for (const auto& [text, bytes] : v4) EXPECT_EQ(ipv4_address(text), bytes) << text;
  const auto v6 = ipv6_address("fe80::1:2");
  ASSERT_TRUE(v6);
  EXPECT_EQ((*v6)[0], 0xfe);
  EXPECT_EQ((*v6)[1], 0x80);
  EXPECT_EQ((*v6)[13], 1);
  EXPECT_EQ((*v6)[15], 2);
  EXPECT_EQ(ipv6_address("::ffff:1.2.3.4"), ipv6_address("0::FFFF:102:304"));
  for (const char* bad : {"1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9", "12345::", "1::2::3", "g::1",
                          "::1.2.3", "1.2.3.4::", ":1::"}) {
    EXPECT_FALSE(ipv6_address(bad)) << bad;
  }
}

// The environment's exceptions read by meaning too: an address entry matches the host's
// address in any spelling, and an entry with a prefix length a whole network.
TEST(EffectiveNetwork, TheEnvironmentsExceptionsMatchAddressesByMeaning) {
  const network::NetEnvironment env{{"https_proxy", "http://env.proxy:8080"},
                           {"NO_PROXY", "::5, 10.0.0.0/8, 192.168.1.7, internal.example."}};
  const auto net = network::resolve_network({}, env, {});
  const std::pair<const char*, bool> cases[] = {
      {"https://[0:0::5]/", true},          {"https://[::6]/", false},
      {"https://10.200.3.4/", true},        {"https://10.1/", true},
      {"https://11.0.0.1/", false},         {"https://192.168.1.7/", true},
      {"https://192.168.1.8/", false},      {"https://a.internal.example/", true},
      {"https://internal.example./", true}, {"https://example/", false},
  };
  for (const auto& [url, direct] : cases) {
    EXPECT_EQ(net.proxy_for(url).proxy.empty(), direct) << url;
  }
}

// Every place that shows a proxy value masks it whole: a password holding a blank, and an
// authority with no scheme before its "://".
TEST(EffectiveNetwork, TheDescriptionMasksEachProxyValueWhole) {
  const network::NetEnvironment env{{"https_proxy", "://user:secret-a@proxy.example:3128"},
                           {"http_proxy", "http://user:pa ss-b@proxy.example:3128"}};
  std::string described;
  for (const auto& line : network::describe_network(network::resolve_network({}, env, {}))) {
    described += line + "\n";
  }
  for (const char* secret : {"secret-a", "pa ss-b", "ss-b", "user"}) {
    EXPECT_EQ(described.find(secret), std::string::npos) << secret << "\n" << described;
  }
  EXPECT_NE(described.find("Proxy for https://pypi.org/simple/: ://***@proxy.example:3128"),
            std::string::npos)
      << described;
}

TEST(NetworkSettingsFile, ALoadErrorMasksTheAddressWhole) {
  testing::TempDir dir;
  for (const char* address : {"http://user:pa ss-c@proxy.example:3128",
                              "://user:secret-d@proxy.example:3128", "user:pw e@proxy:1"}) {
    ASSERT_TRUE(write_file(dir.path() / "network.json",
                           std::string("{\"version\":1,\"proxy\":{\"mode\":\"manual\",\"address\":\"") +
                               address + "\"}}"));
    const auto loaded = network::load_network_settings(dir.path());
    ASSERT_TRUE(loaded.problem) << address;
    EXPECT_NE(loaded.problem->find("***@"), std::string::npos) << *loaded.problem;
    for (const char* secret : {"ss-c", "secret-d", "pw e", " e@"}) {
      EXPECT_EQ(loaded.problem->find(secret), std::string::npos) << *loaded.problem;
    }
  }
}

// A system lookup that records what it was asked and answers `answer`.
network::SystemProxyLookup recording(std::vector<std::string> answer, std::vector<std::string>* asked) {
  return [answer = std::move(answer), asked](std::string_view url) {
    if (asked) asked->emplace_back(url);
    return answer;
  };
}

TEST(EffectiveNetwork, SettingThenEnvironmentThenSystemAndNeverForLoopback) {
  network::NetworkSettings manual;
  manual.proxy_mode = network::ProxyMode::Manual;
  manual.proxy_address = "proxy.setting:3128";
  network::NetworkSettings none;
  none.proxy_mode = network::ProxyMode::None;
  const network::NetEnvironment env_proxy{{"HTTPS_PROXY", "http://env.proxy:8080"},
                                 {"http_proxy", "http://env.plain:8080"},
                                 {"NO_PROXY", ".internal.example"}};
  const std::vector<std::string> system{"http://system.proxy:3128"};
  struct Case {
    const char* name;
    network::NetworkSettings settings;
    network::NetEnvironment env;
    std::vector<std::string> system;
    std::string url;
    std::string proxy;
    network::NetSource source;
  };
  const Case cases[] = {
      {"setting wins", manual, env_proxy, system, "https://pypi.org/simple/",
       "http://proxy.setting:3128", network::NetSource::Setting},
      {"none is direct", none, env_proxy, system, "https://pypi.org/", "", network::NetSource::Setting},
      {"environment before system", {}, env_proxy, system, "https://pypi.org/",
       "http://env.proxy:8080", network::NetSource::Environment},
      {"environment for http", {}, env_proxy, system, "http://pypi.org/",
       "http://env.plain:8080", network::NetSource::Environment},
      {"environment's exceptions", {}, env_proxy, system, "https://pkgs.internal.example/",
       "", network::NetSource::Environment},
      {"system", {}, {}, system, "https://pypi.org/", "http://system.proxy:3128",
       network::NetSource::System},
      {"system says direct", {}, {}, {"direct://"}, "https://pypi.org/", "", network::NetSource::System},
      {"system SOCKS", {}, {}, {"socks://s.example:1080"}, "https://pypi.org/",
       "socks5://s.example:1080", network::NetSource::System},
      {"loopback with a setting", manual, {}, system, "http://127.0.0.1:8000/api", "",
       network::NetSource::Default},
      {"loopback from the environment", {}, env_proxy, system, "http://localhost:8000/", "",
       network::NetSource::Default},
      {"loopback from the system", {}, {}, system, "http://[::1]:8000/", "", network::NetSource::Default},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const auto net = network::resolve_network(c.settings, c.env, recording(c.system, &asked));
    const network::ProxyRoute route = net.proxy_for(c.url);
    EXPECT_EQ(route.proxy, c.proxy) << c.name;
    EXPECT_EQ(route.source, c.source) << c.name;
    // The system is asked only when neither the setting nor the environment decided, and
    // never about loopback.
    const bool system_decides = c.source == network::NetSource::System;
    EXPECT_EQ(!asked.empty(), system_decides) << c.name;
    if (system_decides) {
      EXPECT_EQ(asked, std::vector<std::string>{c.url}) << c.name;
    }
  }
}

TEST(EffectiveNetwork, EveryConsumerGetsTheSameNetwork) {
  network::NetworkSettings s;
  s.proxy_mode = network::ProxyMode::Manual;
  s.proxy_address = "http://proxy.example:3128";
  s.proxy_user = "bob";
  s.proxy_password = "s3cret";
  s.index_mirror = "https://mirror.example/simple";
  s.python_mirror = "https://mirror.example/python";
  s.torch_mirror = "https://mirror.example/torch/cu128";
  s.downloads_mirror = "https://mirror.example/pub";
  network::EffectiveNetwork net = network::resolve_network(s, {{"no_proxy", "corp.example"}}, {});
  net.ca_bundle = "/data/runtime/trusted-certificates.pem";
  const std::string proxy = "http://bob:s3cret@proxy.example:3128";

  os::Command curl = os::make_command("curl", {});
  network::apply_curl_network(curl, net, "https://github.com/x");
  EXPECT_EQ(env_value(curl.env_set, "https_proxy"), proxy);
  EXPECT_EQ(env_value(curl.env_set, "HTTPS_PROXY"), proxy);
  EXPECT_EQ(env_value(curl.env_set, "NO_PROXY"), "corp.example,localhost,127.0.0.1,::1,127.0.0.0/8,::ffff:127.0.0.0/104");
  EXPECT_EQ(env_value(curl.env_set, "CURL_CA_BUNDLE"), net.ca_bundle);
  // Nothing on the command line, where other users could read the password.
  EXPECT_TRUE(curl.args.empty());

  os::Command loop = os::make_command("curl", {});
  network::apply_curl_network(loop, net, "http://127.0.0.1:9/x");
  EXPECT_EQ(env_value(loop.env_set, "https_proxy"), "");
  EXPECT_EQ(env_value(loop.env_set, "NO_PROXY"), "*");

  os::Command uv = uv_command("uv", network::NetworkAccess({}, net), {"pip", "install", "x"});
  EXPECT_EQ(env_value(uv.env_set, "HTTPS_PROXY"), proxy);
  EXPECT_EQ(env_value(uv.env_set, "UV_DEFAULT_INDEX"), "https://mirror.example/simple");
  EXPECT_EQ(env_value(uv.env_set, "UV_PYTHON_INSTALL_MIRROR"), "https://mirror.example/python");
  EXPECT_EQ(env_value(uv.env_set, "UV_SYSTEM_CERTS"), "1");
  EXPECT_EQ(env_value(uv.env_set, "SSL_CERT_FILE"), net.ca_bundle);

  const Env backend = network::backend_network_env(net);
  EXPECT_EQ(env_value(backend, "HTTPS_PROXY"), proxy);
  EXPECT_EQ(env_value(backend, "no_proxy"), "corp.example,localhost,127.0.0.1,::1,127.0.0.0/8,::ffff:127.0.0.0/104");
  EXPECT_EQ(env_value(backend, "REQUESTS_CA_BUNDLE"), net.ca_bundle);

  EXPECT_EQ(network::download_address(net, "https://github.com/astral-sh/uv/releases/latest/download/uv.tgz"),
            "https://mirror.example/pub/astral-sh/uv/releases/latest/download/uv.tgz");

  // The PyTorch mirror replaces uv's own choice of the PyTorch servers.
  TorchBackendChoice auto_choice;
  auto_choice.args = {"--torch-backend", "auto"};
  const TorchBackendChoice mirrored = with_torch_mirror(auto_choice, net);
  EXPECT_EQ(mirrored.args, (std::vector<std::string>{"--extra-index-url",
                                                     "https://mirror.example/torch/cu128"}));
  EXPECT_NE(mirrored.note.find("mirror"), std::string::npos);
  EXPECT_EQ(with_torch_mirror(auto_choice, network::resolve_network({}, {}, {})).args, auto_choice.args);

  // The diagnostics name every value's source and never the password.
  std::string described;
  for (const auto& line : network::describe_network(net)) described += line + "\n";
  EXPECT_EQ(described.find("s3cret"), std::string::npos) << described;
  EXPECT_EQ(described.find("bob"), std::string::npos) << described;
  EXPECT_NE(described.find("http://***@proxy.example:3128 [setting]"), std::string::npos)
      << described;
  EXPECT_NE(described.find("Package index mirror: https://mirror.example/simple [setting]"),
            std::string::npos)
      << described;
}

TEST(EffectiveNetwork, AMirrorFromTheEnvironmentIsLeftToUvButShown) {
  const auto net = network::resolve_network({}, {{"UV_DEFAULT_INDEX", "https://env.mirror/simple"}}, {});
  EXPECT_EQ(net.index_mirror.source, network::NetSource::Environment);
  os::Command uv = uv_command("uv", network::NetworkAccess({}, net), {"venv"});
  EXPECT_EQ(env_value(uv.env_set, "UV_DEFAULT_INDEX"), "(unset)");  // uv reads its own
  // An unconfigured network (the tests' default) changes nothing.
  os::Command plain = uv_command("uv", network::NetworkAccess{}, {"venv"});
  EXPECT_TRUE(plain.env_set.empty());
}

TEST(UvFailure, CertificateAndProxyLinesAreRecognised) {
  const std::pair<const char*, std::optional<report::FailureKind>> cases[] = {
      {"  Caused by: invalid peer certificate: UnknownIssuer", report::FailureKind::Certificate},
      {"error: certificate verify failed: self-signed certificate in certificate chain",
       report::FailureKind::Certificate},
      {"  Caused by: HTTP status client error (407 Proxy Authentication Required) for url",
       report::FailureKind::Proxy},
      {"error: Failed to fetch: `https://pypi.org/simple/torch/`", std::nullopt},
      {"Resolved 12 packages in 3.2s", std::nullopt},
  };
  for (const auto& [line, kind] : cases) EXPECT_EQ(uv_failure_kind(line), kind) << line;
}

TEST(TrustedCertificates, SystemStoreAndTheExtraFileInOne) {
  testing::TempDir tmp;
  const std::string pem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
  ASSERT_TRUE(write_file(tmp / "store.pem", "SYSTEM\n" + pem));
  ASSERT_TRUE(write_file(tmp / "extra.pem", pem));
  ASSERT_TRUE(write_file(tmp / "notes.txt", "hello"));
  auto bundle = network::prepare_certificate_bundle(tmp / "extra.pem", tmp / "out/bundle.pem",
                                           {tmp / "missing.pem", tmp / "store.pem"});
  ASSERT_TRUE(bundle) << bundle.error();
  EXPECT_EQ(read_file(*bundle).value_or(""), "SYSTEM\n" + pem + pem);
  auto wrong = network::prepare_certificate_bundle(tmp / "notes.txt", tmp / "out/b2.pem", {});
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("no PEM certificate"), std::string::npos);
  EXPECT_FALSE(network::prepare_certificate_bundle(tmp / "gone.pem", tmp / "out/b3.pem", {}));
}

TEST(MacProxyTable, GivesTheProxyForAnAddress) {
  network::MacProxyTable corp;
  corp.https = {true, "proxy.corp", 3128};
  corp.http = {true, "web.corp", std::nullopt};
  corp.socks = {false, "socks.corp", 1080};
  corp.exclude_simple_hostnames = true;
  corp.exceptions = {"*.local", "169.254/16", "intranet.corp", ".lab.corp"};
  network::MacProxyTable pac;
  pac.pac_enabled = true;
  pac.pac_url = "http://wpad/wpad.dat";
  network::MacProxyTable socks_only;
  socks_only.socks = {true, "socks.corp", std::nullopt};
  struct Case {
    const network::MacProxyTable* table;
    std::string url;
    std::vector<std::string> proxies;
  };
  const std::vector<std::string> direct{"direct://"};
  const Case cases[] = {
      {&corp, "https://pypi.org/simple/", {"http://proxy.corp:3128"}},
      {&corp, "http://pypi.org/", {"http://web.corp:8080"}},
      {&corp, "https://printer.local/", direct},
      {&corp, "https://169.254.1.2/", direct},
      {&corp, "https://intranet.corp/", direct},
      {&corp, "https://build.lab.corp/", direct},
      {&corp, "https://nas/", direct},  // a simple host name
      {&corp, "https://intranet.corp.example/", {"http://proxy.corp:3128"}},
      {&pac, "https://pypi.org/", {}},  // only the system can run a PAC file
      {&socks_only, "https://pypi.org/", {"socks5://socks.corp:1080"}},
      {&socks_only, "not an address", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(network::mac_proxies_for(*c.table, c.url), c.proxies) << c.url;
  }
  EXPECT_EQ(network::mac_proxies_for(network::MacProxyTable{}, "https://pypi.org/"), direct);
}

}  // namespace
}  // namespace zefra
