#pragma once
// Runs outside commands with their output streamed into the launcher log, one event per line.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/process.h"
#include "platform/window_shell.h"

namespace zefra {

/// Runs `command` with both output streams piped and forwarded line by line; blocks until it
/// has exited and both streams are drained. Errors: "Failed to start command: {}",
/// "Failed waiting for command: {}", "Command exited with status {}".
std::expected<void, std::string> run_logged(const platform::AppHandle& app,
                                            platform::Command command);

/// Sees a command's output before it becomes log lines and returns what of it is still to be
/// logged. With a filter, a carriage return that is not followed by a line feed also ends a
/// piece (a progress meter redrawing its line). Called on the stream's reader thread only.
using OutputFilter = std::function<std::string(std::string_view piece)>;

/// run_logged with `stderr_filter` applied to the command's standard error.
std::expected<void, std::string> run_logged(const platform::AppHandle& app,
                                            platform::Command command, OutputFilter stderr_filter);

/// Reader-thread body: pushes each trimmed, non-empty line of `stream` as a log event, with
/// invalid UTF-8 replaced by U+FFFD; reads until end of stream or a read error, so the writer
/// is never cut off. Closes the fd.
void forward_lines(platform::AppHandle app, platform::UniqueFd stream);
/// forward_lines with `filter` seeing every piece of the stream first.
void forward_filtered_lines(platform::AppHandle app, platform::UniqueFd stream,
                            const OutputFilter& filter);

}  // namespace zefra
