#pragma once
// Test hooks compiled only into vantle-studio-testhooks, never into the shipped binary. They
// replace the boot run with a recorder and let a GUI test drive and observe the real window:
//   ZEFRA_TEST_HOOK_LOG    file that receives one line per observation (appended)
//   ZEFRA_TEST_PROBE       JavaScript file evaluated in the window "main" every 100 ms until
//                          the page reports back with the command test_report
//   ZEFRA_TEST_SLOT_CHILD  "1": at setup a long sleep is stored in the backend slot; an
//                          absolute path: that program is started and stored instead
//   ZEFRA_TEST_REAL_BOOT   "1": boot runs are the real ones (still logged as "boot <n>")
//   ZEFRA_TEST_STUDIO_URL  when set, every recorded boot run ends with the Ready event for
//                          this address
//   ZEFRA_TEST_BOOT_ERROR  when set, every recorded boot run logs a few more lines and ends
//                          with an FFmpeg download failure (an error with a hint) instead
//   ZEFRA_TEST_BACKEND_DIR and ZEFRA_TEST_BACKEND_PYTHON
//                          both set: a boot run is the real backend start of that studio
//                          folder with that interpreter on a free port, watched by the real
//                          supervisor, then the Ready event (no provisioning)

#include <memory>

#include "backend/child_slot.h"
#include "shell/lifecycle.h"
#include "window/window_shell.h"

namespace zefra::test_hooks {

/// Stands in for boot_engine: logs "boot <n>" and, from a detached thread, pushes one step
/// and the log line "test boot <n>" through the real boot event bridge (then the Ready event
/// when ZEFRA_TEST_STUDIO_URL is set). With ZEFRA_TEST_REAL_BOOT it logs and starts the real
/// boot_engine instead; with ZEFRA_TEST_BACKEND_DIR it logs and starts the backend only.
BootStarter boot_starter();

/// Wraps the builder's command handler (logs "command <name> <answer>", answers test_report
/// itself with "report <args>" and test_note with "note <args>", which unlike test_report
/// leaves the probe running; logs the launcher's own launcher_state as "state <answer>") and
/// setup hook (slot child, probe loop).
void install(window::Builder& builder, std::shared_ptr<ChildSlot> slot);

}  // namespace zefra::test_hooks
