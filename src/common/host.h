#pragma once
// The system and processor this binary was built for, as a value. Logic that differs per
// host takes a Host (or its HostOs) as an argument, so every host's answers are tested on any
// machine; current_host() is the one place that looks at the compiler's target.

namespace zefra {

enum class HostOs { Linux, MacOS };
enum class HostArch { X86_64, Arm64 };

struct Host {
  HostOs os = HostOs::Linux;
  HostArch arch = HostArch::X86_64;
  bool operator==(const Host&) const = default;
};

/// The host the compiler targets.
consteval Host current_host() {
#if defined(__APPLE__) && defined(__aarch64__)
  return {HostOs::MacOS, HostArch::Arm64};
#elif defined(__APPLE__) && defined(__x86_64__)
  return {HostOs::MacOS, HostArch::X86_64};
#elif defined(__linux__) && defined(__aarch64__)
  return {HostOs::Linux, HostArch::Arm64};
#elif defined(__linux__) && defined(__x86_64__)
  return {HostOs::Linux, HostArch::X86_64};
#else
#error "No host is known for this platform"
#endif
}

}  // namespace zefra
