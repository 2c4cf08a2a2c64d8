#pragma once
// What every boot run, the update supervisor and a runtime repair share, handed to them
// explicitly: the window they serve, where they report, the backend slot and the gate that
// keeps a repair and boot runs apart.

#include <memory>

#include "backend/child_slot.h"
#include "boot/runtime_gate.h"
#include "platform/window/window_shell.h"
#include "report/reporter.h"

namespace zefra {

/// Made once by the shell and shared by every run; the exit handler holds the same backend.
struct BootState {
  std::shared_ptr<BackendChild> backend = std::make_shared<BackendChild>();
  /// Null: runs are never held back and no repair can be made.
  std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>();
};

struct BootContext {
  platform::AppHandle app;                         // folders and the window "main"
  std::shared_ptr<const report::Reporter> report;  // never null
  BootState state;
};

}  // namespace zefra
