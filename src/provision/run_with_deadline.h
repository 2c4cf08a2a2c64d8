#pragma once
// Runs a program only to learn whether it works at all (`uv --version`, `python -c ''`), so
// a broken file in the data folder is noticed before it fails a step with a crash.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zefra {

/// How long such a check may take before the program counts as not working.
inline constexpr std::chrono::milliseconds kQuickCheckDeadline{10000};

/// Runs `program args` with no input and its output discarded. Success when it exits 0
/// within `deadline`; otherwise it is killed and reaped, and the error says what happened
/// ("Failed to start command: ...", "exit status: 2", "signal: 11 (SIGSEGV)", "the command did
/// not finish within 10000 ms and was stopped"). Blocks the calling thread; any thread.
std::expected<void, std::string> run_with_deadline(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds deadline);

}  // namespace zefra
