#include "support/hooked_shell.h"

namespace zefra::testing {

ShellOptions hooked_shell_options(const HookedShellOptions& o) {
  ShellOptions s;
  s.program = ShellProgram::TestHooks;
  s.env = o.env;
  if (o.data_home) s.env.emplace_back("XDG_DATA_HOME", o.data_home->string());
  if (o.config_home) s.env.emplace_back("XDG_CONFIG_HOME", o.config_home->string());
  if (o.data_dirs) s.env.emplace_back("XDG_DATA_DIRS", o.data_dirs->string());
  if (o.real_boot) s.env.emplace_back("ZEFRA_TEST_REAL_BOOT", "1");
  s.env.emplace_back("ZEFRA_TEST_HOOK_LOG", o.hook_log.string());
  if (!o.slot_child.empty()) s.env.emplace_back("ZEFRA_TEST_SLOT_CHILD", o.slot_child);
  if (!o.probe.empty()) {
    s.env.emplace_back("ZEFRA_TEST_PROBE", std::string(ZEFRA_SOURCE_DIR) + "/" + o.probe);
  }
  if (!o.studio_url.empty()) s.env.emplace_back("ZEFRA_TEST_STUDIO_URL", o.studio_url);
  s.args = o.args;
  s.full_leak_stacks = o.full_leak_stacks;
  s.output_log = o.output_log;
  s.stdout_mode = o.stdout_mode;
  return s;
}

std::vector<std::pair<std::string, std::string>> hooked_shell_env(const HookedShellOptions& o) {
  return shell_env(hooked_shell_options(o));
}

}  // namespace zefra::testing
