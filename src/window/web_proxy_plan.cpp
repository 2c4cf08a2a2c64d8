#include "window/web_proxy_plan.h"

#include <optional>

#include "common/url_parts.h"
#include "report/redact.h"

namespace zefra::window {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `text` with each %XX replaced by its byte; a '%' not followed by two hex digits stays.
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string names(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& n : list) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

WebProxyPlan plan_web_proxy(const WebProxy& proxy) {
  WebProxyPlan plan;
  plan.excluded = proxy.bypass;
  if (proxy.proxy.empty()) return plan;
  const std::optional<UrlParts> parts = parse_url(proxy.proxy);
  if (!parts) {
    plan.kind = WebProxyKind::Unsupported;
    plan.problem = "the proxy address does not parse";
    return plan;
  }
  int default_port = 1080;
  if (parts->scheme == "http") {
    plan.kind = WebProxyKind::HttpConnect;
  } else if (parts->scheme == "https") {
    plan.kind = WebProxyKind::HttpsConnect;
    default_port = 443;
  } else if (parts->scheme == "socks5" || parts->scheme == "socks5h") {
    plan.kind = WebProxyKind::Socks5;
  } else {
    plan.kind = WebProxyKind::Unsupported;
    plan.problem = "a " + parts->scheme + " proxy cannot be set for the web view";
    return plan;
  }
  plan.host = parts->host;
  plan.port = parts->port.value_or(default_port);
  if (!parts->userinfo.empty()) {
    const std::size_t colon = parts->userinfo.find(':');
    plan.user = percent_decoded(parts->userinfo.substr(0, colon));
    if (colon != std::string::npos) plan.password = percent_decoded(parts->userinfo.substr(colon + 1));
  }
  return plan;
}

std::string web_proxy_applied_text(const WebProxy& proxy) {
  if (proxy.proxy.empty()) return "none: direct connections";
  return report::redact_variable_value(proxy.proxy) + " for every address but " + names(proxy.bypass);
}

std::string web_proxy_not_applied_text(const WebProxy& proxy, std::string_view why) {
  const std::string wanted =
      proxy.proxy.empty() ? std::string("none") : report::redact_variable_value(proxy.proxy);
  return "the system's proxy settings (" + std::string(why) + "; the network settings give " +
         wanted + ")";
}

}  // namespace zefra::window
