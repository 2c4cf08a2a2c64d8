#pragma once
// The launcher page's small desktop actions, answered for page commands of the app origin:
//   open_data_folder               shows the per-user data folder (created first if missing)
//   copy_to_clipboard {"text": s}  puts s on the clipboard (the page's own clipboard is not
//                                  available at the app origin)
// Both answer null when done and {"error": "<why>"} when not.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "platform/window_shell.h"

namespace zefra {

/// The answer to `command` when it is one of the above, else nullopt. UI thread.
std::optional<nlohmann::json> answer_desktop_command(const platform::AppHandle& app,
                                                     std::string_view command,
                                                     const nlohmann::json& args);

}  // namespace zefra
