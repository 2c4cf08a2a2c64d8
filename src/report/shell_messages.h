#pragma once
// The shell's own messages (a warning of the window shell, a refused navigation, a download
// that failed): each goes to standard error and to the sink the shell sets once its log file
// is open. Messages written before that are kept (the first few) and handed to the sink when
// it is set, so the log file has the start-up's warnings too. Every function may be called
// from any thread.

#include <functional>
#include <string>
#include <string_view>

namespace zefra::report {

using MessageSink = std::function<void(std::string_view)>;

/// Sets the sink (empty: none from now on). A sink is called outside any lock of this file,
/// possibly from several threads at once.
void set_message_sink(MessageSink sink);

/// Writes `text` (one line, without its newline) to standard error and to the sink.
void shell_message(std::string_view text);

}  // namespace zefra::report
