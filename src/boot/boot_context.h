#pragma once
// What every boot run, the update supervisor and a runtime repair share, handed to them
// explicitly: the window they serve, where they report, the folders of this run, the backend
// slot and the gate that keeps a repair and boot runs apart.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/child_slot.h"
#include "boot/runtime_gate.h"
#include "report/reporter.h"
#include "window/window_shell.h"

namespace zefra {

/// The folders of this run, found once when the shell starts: the per-user data folder (not
/// created) and the application package's resource folder. An error says why one is unknown.
struct AppFolders {
  std::expected<std::filesystem::path, std::string> data =
      std::unexpected(std::string("no data folder is known"));
  std::expected<std::filesystem::path, std::string> resources =
      std::unexpected(std::string("no resource folder is known"));
};

/// Made once by the shell and shared by every run; the exit handler holds the same backend.
struct BootState {
  std::shared_ptr<BackendChild> backend = std::make_shared<BackendChild>();
  /// Null: runs are never held back and no repair can be made.
  std::shared_ptr<RuntimeGate> gate = std::make_shared<RuntimeGate>();
  AppFolders folders;
};

struct BootContext {
  window::AppHandle app;                         // the window "main"
  std::shared_ptr<const report::Reporter> report;  // never null
  BootState state;
};

}  // namespace zefra
