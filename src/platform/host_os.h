#pragma once
// The operating system this binary was built for, as a value: logic that differs per system
// takes it as an argument (and is tested for every system); only this header chooses.

namespace zefra::platform {

enum class HostOs { Linux, MacOS };

#if defined(__APPLE__)
inline constexpr HostOs kHostOs = HostOs::MacOS;
#elif defined(__linux__)
inline constexpr HostOs kHostOs = HostOs::Linux;
#else
#error "No host system is known for this platform"
#endif

}  // namespace zefra::platform
