// Process entry of the shipped shell: the start-up with the real boot run.
// The program reads no command-line options and no configuration file.

#include <utility>

#include "boot/boot_engine.h"
#include "shell/shell_start.h"

int main() {
  return zefra::run_shell([](const zefra::BootContext& ctx) { zefra::boot_engine(ctx); });
}
