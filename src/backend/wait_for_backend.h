#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "backend/child_slot.h"
#include "backend/readiness_bell.h"

#include "report/failure.h"

namespace zefra {

/// Polls 127.0.0.1:port every `poll` until it accepts a connection on a socket that the
/// process in the slot (or one of its descendants) listens on, the process in the slot
/// has ended ("Backend server exited early ({}). Check log above.") or the deadline passes
/// ("Timed out waiting for local backend server to start."). The process stays in the slot.
/// With a bell, each ring also brings the next attempt forward (at most one attempt every
/// few milliseconds), so a backend that announces its listening on standard error is noticed
/// at once.
std::expected<void, report::Failure> wait_for_backend(
    ChildSlot& slot, std::uint16_t port, std::chrono::seconds timeout,
    std::chrono::milliseconds poll = std::chrono::milliseconds(180),
    ReadinessBell* bell = nullptr);

}  // namespace zefra
