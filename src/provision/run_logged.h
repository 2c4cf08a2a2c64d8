#pragma once
// Runs outside commands with their output streamed into the launcher log, one event per line.

#include <expected>
#include <string>

#include "platform/process.h"
#include "platform/window_shell.h"

namespace zefra {

/// Runs `command` with both output streams piped and forwarded line by line; blocks until it
/// has exited and both streams are drained. Errors: "Failed to start command: {}",
/// "Failed waiting for command: {}", "Command exited with status {}".
std::expected<void, std::string> run_logged(const platform::AppHandle& app,
                                            platform::Command command);

/// Reader-thread body: pushes each trimmed, non-empty line of `stream` as a log event, with
/// invalid UTF-8 replaced by U+FFFD; reads until end of stream or a read error, so the writer
/// is never cut off. Closes the fd.
void forward_lines(platform::AppHandle app, platform::UniqueFd stream);

}  // namespace zefra
