#pragma once
// Whether the app can run on this machine at all, judged before anything is downloaded: a
// shell translated by Rosetta would provision Intel builds of Python (and find no PyTorch
// with GPU support), and a macOS older than the minimum cannot run current PyTorch wheels.
// Either stops the boot run with a sentence saying what to do instead of a failed install.

#include <optional>
#include <string_view>

#include "os/host_os.h"
#include "report/failure.h"

namespace zefra {

/// True when the dotted version `version` ("13.6.1") is older than `minimum` ("14.0"); false
/// when either is empty or not a version (nothing is refused on a guess).
bool version_older_than(std::string_view version, std::string_view minimum);

/// The failure (kind WrongHost) that stops the boot run on `host`, or nothing. `translated`:
/// the process runs under Rosetta; `system_version`: the macOS version ("" when unknown).
std::optional<report::Failure> host_refusal(os::HostOs host, bool translated,
                                            std::string_view system_version,
                                            std::string_view minimum);

}  // namespace zefra
