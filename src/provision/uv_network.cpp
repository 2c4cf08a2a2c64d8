#include "provision/uv_network.h"

#include <memory>

#include "provision/run_logged.h"

namespace zefra {

std::optional<report::FailureKind> uv_failure_kind(std::string_view line) {
  // uv's (reqwest's and rustls') wording for a certificate it does not trust.
  for (std::string_view mark : {"invalid peer certificate", "UnknownIssuer",
                                "certificate verify failed", "self-signed certificate",
                                "self signed certificate", "unable to get local issuer"}) {
    if (line.find(mark) != std::string_view::npos) return report::FailureKind::Certificate;
  }
  for (std::string_view mark : {"407 Proxy Authentication Required", "Proxy Authentication",
                                "proxy authentication"}) {
    if (line.find(mark) != std::string_view::npos) return report::FailureKind::Proxy;
  }
  return std::nullopt;
}

std::expected<void, report::Failure> run_uv(const report::Reporter& report,
                                            os::Command command) {
  // Written on the reader thread, read after run_logged joined it (an exit status came).
  auto kind = std::make_shared<std::optional<report::FailureKind>>();
  auto ran = run_logged(report, std::move(command), [kind](std::string_view piece) {
    if (!*kind) *kind = uv_failure_kind(piece);
    return std::string(piece);
  });
  if (ran) return {};
  report::Failure failure = report::fail(ran.error().text);
  if (ran.error().kind == CommandFailureKind::Exited && *kind) failure.kind = **kind;
  return std::unexpected(std::move(failure));
}

}  // namespace zefra
