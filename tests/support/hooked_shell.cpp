#include "support/hooked_shell.h"

namespace zefra::testing {

std::vector<std::pair<std::string, std::string>> hooked_shell_env(const HookedShellOptions& o) {
  auto env = o.env;
  if (o.data_home) env.emplace_back("XDG_DATA_HOME", o.data_home->string());
  if (o.config_home) env.emplace_back("XDG_CONFIG_HOME", o.config_home->string());
  if (o.data_dirs) env.emplace_back("XDG_DATA_DIRS", o.data_dirs->string());
  if (o.real_boot) env.emplace_back("ZEFRA_TEST_REAL_BOOT", "1");
  env.emplace_back("ZEFRA_TEST_HOOK_LOG", o.hook_log.string());
  if (!o.slot_child.empty()) env.emplace_back("ZEFRA_TEST_SLOT_CHILD", o.slot_child);
  if (!o.probe.empty()) {
    env.emplace_back("ZEFRA_TEST_PROBE", std::string(ZEFRA_SOURCE_DIR) + "/" + o.probe);
  }
  if (!o.studio_url.empty()) env.emplace_back("ZEFRA_TEST_STUDIO_URL", o.studio_url);
  // In the sanitizer build the toolkit's lifetime allocations are not leaks of ours.
  const std::string unwind = o.full_leak_stacks ? "fast_unwind_on_malloc=0:" : "";
  env.emplace_back("LSAN_OPTIONS", unwind + "print_suppressions=0:suppressions=" +
                                       ZEFRA_SOURCE_DIR + "/tests/gui/helpers/lsan_suppressions.txt");
  return env;
}

os::Command hooked_shell_command(const HookedShellOptions& o) {
  os::Command c;
  if (o.output_log) {
    // The path travels as an argument of the script, never inside its text.
    c.program = "/bin/sh";
    c.args = {"-c", "exec \"$0\" >>\"$1\" 2>&1", ZEFRA_TESTHOOKS_EXE, o.output_log->string()};
  } else {
    c.program = ZEFRA_TESTHOOKS_EXE;
    c.stdout_mode = o.stdout_mode;
  }
  c.stdin_mode = os::Stdio::Null;
  c.env_set = hooked_shell_env(o);
  return c;
}

}  // namespace zefra::testing
