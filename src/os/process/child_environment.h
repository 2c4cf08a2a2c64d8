#pragma once
// The environment every child of the shell starts with: the shell's own, without the variables
// that would point a Python or a package installer away from what the shell prepared, then the
// command's own settings. Pure; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zefra::os {

/// True for an inherited variable no child gets: Python's own (every PYTHON* name, as
/// `python -E` ignores them, and the _PYTHON* build hooks), an activated environment
/// (VIRTUAL_ENV, CONDA_*, __PYVENV_LAUNCHER__), and the uv and pip settings that send an
/// install to another interpreter or folder. Proxy, certificate and mirror settings
/// (HTTPS_PROXY, SSL_CERT_FILE, UV_INDEX_URL, PIP_INDEX_URL, ...) are not among them: the
/// user set those for the network the downloads go through.
bool is_redirecting_variable(std::string_view name);

/// `inherited` ("NAME=value" entries, as in environ; nullptr-terminated, may be nullptr)
/// without the redirecting variables, an inherited ZEFRA_SESSION_SECRET and without entries that have no '=', then `set` on
/// top, in order: a variable of the same name is replaced in place, a new one is appended.
std::vector<std::string> child_environment(
    const char* const* inherited, const std::vector<std::pair<std::string, std::string>>& set);

}  // namespace zefra::os
