// Process entry of vantle-studio-testhooks: the shell's own start-up with the test hooks'
// recording boot run and handlers (see test_hooks.h).

#include "gui/helpers/test_hooks.h"
#include "shell/shell_start.h"

int main() {
  return zefra::run_shell(zefra::test_hooks::boot_starter(), zefra::test_hooks::install);
}
