#pragma once
// The network one run uses, read afresh at its start so that settings saved in the panel
// apply to the next attempt: the user's settings file, the start-up environment and the
// desktop's proxy settings, resolved once (network/effective_network.h).

#include <filesystem>

#include "common/settings.h"
#include "network/network_access.h"
#include "report/reporter.h"

namespace zefra::network {

/// Loads the settings in `data_dir` with their password (a file that cannot be used is reported
/// in the log and the defaults are used; the file stays; a password still in the file moves into
/// the keyring, and what the keyring could not do is logged), prepares the trusted certificates in the runtime folder
/// when an extra file is set, and logs the proxy the first download will take (credentials
/// masked). Blocks while files and the keyring are touched. Boot or supervisor thread.
NetworkAccess network_for_run(const report::Reporter& report, const std::filesystem::path& data_dir,
                              const settings::DownloadLimits& limits);

/// The network from `data_dir`'s settings and this process's start-up environment without
/// logging, and without the password kept in the keyring (the diagnostics report, which masks
/// it anyway): the same resolution. Reads files only; any thread.
EffectiveNetwork current_network(const std::filesystem::path& data_dir);

/// The same with the password, read from the keyring when it is kept there (the backend's
/// environment, the web view). May wait for the keyring: never the UI thread once the window
/// runs.
EffectiveNetwork current_network_with_password(const std::filesystem::path& data_dir);

}  // namespace zefra::network
