#include "provision/run_logged.h"

#include "os/process/child_run.h"

namespace zefra {
namespace {

// Hands one piece on: through the filter, then as a log event. Bytes that are not UTF-8 (a
// package name in a legacy encoding) are shown as U+FFFD: the stream goes on, because a
// reader that stopped would leave the command to die of SIGPIPE or block on a full pipe.
void forward_piece(const report::Reporter& report, const os::LinePiece& piece,
                   const LineForwarding& how) {
  std::string filtered;
  os::LinePiece shown = piece;
  if (how.filter) {
    filtered = how.filter(piece.text);
    shown.text = filtered;
  }
  if (how.after_line) how.after_line();
  std::string text = os::log_line_text(shown);
  if (text.empty()) return;
  if (piece.redrawn) {
    report.log_redrawn(text, how.droppable);
  } else if (how.droppable) {
    report.log_droppable(text);
  } else {
    report.log(text);
  }
}

}  // namespace

os::StreamUse logged_stream(const report::Reporter& report, LineForwarding how) {
  os::StreamUse use;
  use.on_line = [&report, how = std::move(how)](const os::LinePiece& piece) {
    forward_piece(report, piece, how);
  };
  return use;
}

void forward_lines(const report::Reporter& report, os::UniqueFd stream,
                   LineForwarding how) {
  os::StreamUse use = logged_stream(report, std::move(how));
  os::read_lines(std::move(stream), use.split, use.on_line);
}

std::ostream& operator<<(std::ostream& out, const CommandFailure& failure) {
  return out << failure.text;
}

std::string command_exit_text(const os::ExitStatus& status) {
  return "Command exited with status " + status.to_string();
}

std::expected<void, CommandFailure> run_logged(const report::Reporter& report,
                                               os::Command command) {
  return run_logged(report, std::move(command), OutputFilter{});
}

std::expected<void, CommandFailure> run_logged(const report::Reporter& report,
                                               os::Command command, OutputFilter stderr_filter) {
  command.stdout_mode = os::Stdio::Piped;
  command.stderr_mode = os::Stdio::Piped;
  os::ChildRunOptions options;
  options.out = logged_stream(report, {});
  LineForwarding err_how;
  err_how.filter = std::move(stderr_filter);
  options.err = logged_stream(report, std::move(err_how));
  auto run = os::run_child(command, options);
  if (!run) {
    // No deadline is set here, so a failed run either never started or lost its child.
    const CommandFailureKind kind = run.error().kind == os::ChildRunFailure::NotStarted
                                        ? CommandFailureKind::NotStarted
                                        : CommandFailureKind::NotWatched;
    return std::unexpected(CommandFailure{kind, std::nullopt, std::move(run.error().text)});
  }
  if (!run->status.success()) {
    return std::unexpected(CommandFailure{CommandFailureKind::Exited, run->status,
                                          command_exit_text(run->status)});
  }
  return {};
}

}  // namespace zefra
