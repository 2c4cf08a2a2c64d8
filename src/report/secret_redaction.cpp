#include "report/secret_redaction.h"

#include <deque>
#include <mutex>

namespace zefra::report {

namespace {

constexpr std::size_t kShortestSecret = 16;
constexpr std::size_t kSecretsKept = 8;

struct Secrets {
  std::mutex mutex;
  std::deque<std::string> kept;
};

Secrets& secrets() {
  static Secrets* const s = new Secrets;  // lives until exit: log writers may run until then
  return *s;
}

}  // namespace

void remember_secret(std::string secret) {
  if (secret.size() < kShortestSecret) return;
  Secrets& s = secrets();
  std::lock_guard lock(s.mutex);
  s.kept.push_back(std::move(secret));
  if (s.kept.size() > kSecretsKept) s.kept.pop_front();
}

bool holds_secret(std::string_view text) {
  Secrets& s = secrets();
  std::lock_guard lock(s.mutex);
  for (const auto& secret : s.kept) {
    if (text.find(secret) != std::string_view::npos) return true;
  }
  return false;
}

std::string redact_secrets(std::string_view text) {
  std::string out(text);
  Secrets& s = secrets();
  std::lock_guard lock(s.mutex);
  for (const auto& secret : s.kept) {
    for (auto at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

}  // namespace zefra::report
