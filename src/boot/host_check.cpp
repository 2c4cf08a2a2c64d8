#include "boot/host_check.h"

#include <charconv>
#include <string>
#include <vector>

#include "common/settings.h"

namespace zefra {
namespace {

std::optional<std::vector<int>> parse_version(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::vector<int> parts;
  while (true) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    parts.push_back(value);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    if (text.empty()) return parts;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

}  // namespace

bool version_older_than(std::string_view version, std::string_view minimum) {
  auto have = parse_version(version);
  auto need = parse_version(minimum);
  if (!have || !need) return false;
  // Missing parts count as 0: "14" is "14.0.0".
  const std::size_t n = std::max(have->size(), need->size());
  have->resize(n, 0);
  need->resize(n, 0);
  return *have < *need;
}

std::optional<report::Failure> host_refusal(os::HostOs host, bool translated,
                                            std::string_view system_version,
                                            std::string_view minimum) {
  if (host != os::HostOs::MacOS) return std::nullopt;
  const std::string product(settings::kProductName);
  report::Failure failure;
  failure.kind = report::FailureKind::WrongHost;
  if (translated) {
    failure.text = product +
                   " runs only natively on Apple silicon, but it was started under Rosetta. "
                   "Quit it, select it in the Finder, choose File > Get Info, clear \"Open "
                   "using Rosetta\", and open it again.";
    return failure;
  }
  if (version_older_than(system_version, minimum)) {
    failure.text = product + " needs macOS " + std::string(minimum) +
                   " or later, for PyTorch's GPU support on Apple silicon; this Mac runs macOS " +
                   std::string(system_version) +
                   ". Update macOS in System Settings > General > Software Update, then open "
                   "the app again.";
    return failure;
  }
  return std::nullopt;
}

}  // namespace zefra
