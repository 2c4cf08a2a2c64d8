#pragma once
// Facts about the running system that decide whether the app can run here at all
// (boot/host_check.h judges them). Any thread.

#include <string>

namespace zefra::os {

/// True when this process runs translated by Rosetta (macOS sysctl.proc_translated); false
/// when it runs natively, on Linux, and when the system cannot tell.
bool running_translated();

/// The system's version ("14.5", macOS kern.osproductversion); empty where unknown and on
/// Linux.
std::string system_version();

}  // namespace zefra::os
