#include "os/process/child_environment.h"

#include <algorithm>
#include <array>

#include "common/settings.h"

namespace zefra::os {

bool is_redirecting_variable(std::string_view name) {
  // The keyring library's choice of credential store, not the interpreter's: an index login
  // the user set up goes on working.
  if (name == "PYTHON_KEYRING_BACKEND") return false;
  static constexpr std::array<std::string_view, 4> kPrefixes{"PYTHON", "_PYTHON", "CONDA_",
                                                             "__PYVENV_LAUNCHER__"};
  static constexpr std::array<std::string_view, 11> kNames{
      "VIRTUAL_ENV",     "VIRTUAL_ENV_PROMPT",
      // uv: which interpreter or environment an install goes to.
      "UV_PYTHON",       "UV_SYSTEM_PYTHON", "UV_BREAK_SYSTEM_PACKAGES", "UV_PROJECT_ENVIRONMENT",
      // pip: where an install goes.
      "PIP_TARGET",      "PIP_PREFIX",       "PIP_ROOT",  "PIP_USER",  "PIP_PYTHON"};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [&](std::string_view p) { return name.starts_with(p); }) ||
         std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::vector<std::string> child_environment(
    const char* const* inherited, const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (const char* const* e = inherited; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || is_redirecting_variable(entry.substr(0, eq))) continue;
    // A session secret the shell was itself started with (from a studio's own process) is
    // no child's: only the backend gets one, its own, from the command.
    if (entry.substr(0, eq) == settings::kSessionSecretVariable) continue;
    env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) {
    const std::string prefix = name + "=";
    bool replaced = false;
    for (auto& entry : env) {
      if (entry.starts_with(prefix)) {
        entry = prefix + value;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(prefix + value);
  }
  return env;
}

}  // namespace zefra::os
