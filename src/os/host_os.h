#pragma once
// The operating system this binary was built for, as a value: logic that differs per system
// takes it as an argument (and is tested for every system). The choice itself is
// common/host.h's current_host().

#include "common/host.h"

namespace zefra::os {

using HostOs = zefra::HostOs;
using HostArch = zefra::HostArch;
using Host = zefra::Host;

inline constexpr HostOs kHostOs = current_host().os;

}  // namespace zefra::os
