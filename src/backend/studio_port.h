#pragma once
// The studio's own port, kept from launch to launch: the window's storage, IndexedDB and
// cookies belong to the origin http://127.0.0.1:<port>/, so a new port would lose them.
//
// "<data>/studio-port.json": {"port": 27182, "taken_launches": 0}. A launch starts the backend
// on the remembered port; when another program holds it, the backend runs on another port for
// that launch and the memory counts the launch. Only a port taken at
// kPortTakenLaunchesBeforeMove launches in a row is given up for the one the studio ran on.
// A new port is the first free one from kFirstStudioPort up outside the system's ephemeral
// range, where no outgoing connection of another program lands on it by chance.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "os/ephemeral_ports.h"
#include "report/failure.h"

namespace zefra {

struct PortMemory {
  std::uint16_t port = 0;
  /// Launches in a row at which another program held `port`.
  int taken_launches = 0;
  friend bool operator==(const PortMemory&, const PortMemory&) = default;
};

/// The remembered port; nullopt when none is remembered or the file is not one of ours.
std::optional<PortMemory> read_port_memory(const std::filesystem::path& data_dir);
/// Replaces the file durably. Error: why it could not be written.
std::expected<void, std::string> write_port_memory(const std::filesystem::path& data_dir,
                                                   const PortMemory& memory);

/// The memory after a launch whose backend ran on `used`: `used` with no count when nothing
/// was remembered or it is the remembered port; otherwise the remembered port with one more
/// taken launch, until `give_up_after` launches in a row make `used` the port.
PortMemory port_memory_after(const std::optional<PortMemory>& before, std::uint16_t used,
                             int give_up_after);

/// The first port from `first` up to 65535, then from 1024 up to `first`, that is outside
/// `ephemeral`, is not `besides` and that `usable` accepts; at most `tries` are asked. Nullopt
/// when none is.
std::optional<std::uint16_t> first_port_outside(const std::optional<os::PortRange>& ephemeral,
                                                std::uint16_t first,
                                                std::optional<std::uint16_t> besides,
                                                const std::function<bool(std::uint16_t)>& usable,
                                                int tries);

/// A new port for the studio: first_port_outside the system's ephemeral range that nobody
/// listens on now; any free port the system gives (pick_free_port) when none is found. Any
/// thread.
std::expected<std::uint16_t, report::Failure> choose_studio_port(
    std::uint16_t first, std::optional<std::uint16_t> besides = std::nullopt);

}  // namespace zefra
