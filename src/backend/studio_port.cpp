#include "backend/studio_port.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "backend/backend_launch.h"
#include "common/bounded_read.h"
#include "common/durable_write.h"
#include "common/settings.h"

namespace zefra {

namespace {

/// Ports below this one are the system's well-known services'.
constexpr std::uint32_t kFirstUserPort = 1024;
/// How many candidates a new port's search binds before it lets the system pick one.
constexpr int kPortTries = 64;
/// More than any memory file of ours.
constexpr std::size_t kMemoryFileLimit = 4096;

std::filesystem::path memory_file(const std::filesystem::path& data_dir) {
  return data_dir / settings::kStudioPortFile;
}

}  // namespace

std::optional<PortMemory> read_port_memory(const std::filesystem::path& data_dir) {
  auto text = read_regular_file_bounded(memory_file(data_dir), kMemoryFileLimit);
  if (!text) return std::nullopt;
  const auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto port = json.find("port");
  if (port == json.end() || !port->is_number_unsigned()) return std::nullopt;
  const auto value = port->get<std::uint64_t>();
  if (value < kFirstUserPort || value > 65535) return std::nullopt;
  PortMemory memory{static_cast<std::uint16_t>(value), 0};
  const auto taken = json.find("taken_launches");
  if (taken != json.end() && taken->is_number_unsigned()) {
    memory.taken_launches = static_cast<int>(std::min<std::uint64_t>(taken->get<std::uint64_t>(), 1000));
  }
  return memory;
}

std::expected<void, std::string> write_port_memory(const std::filesystem::path& data_dir,
                                                   const PortMemory& memory) {
  const nlohmann::json json{{"port", memory.port}, {"taken_launches", memory.taken_launches}};
  auto written = write_file_durable(memory_file(data_dir), json.dump() + "\n");
  if (!written) return std::unexpected(written.error().message());
  return {};
}

PortMemory port_memory_after(const std::optional<PortMemory>& before, std::uint16_t used,
                             int give_up_after) {
  if (!before || before->port == used) return PortMemory{used, 0};
  const int taken = before->taken_launches + 1;
  if (taken >= give_up_after) return PortMemory{used, 0};
  return PortMemory{before->port, taken};
}

std::optional<std::uint16_t> first_port_outside(const std::optional<os::PortRange>& ephemeral,
                                                std::uint16_t first,
                                                std::optional<std::uint16_t> besides,
                                                const std::function<bool(std::uint16_t)>& usable,
                                                int tries) {
  const std::uint32_t start = std::max<std::uint32_t>(first, kFirstUserPort);
  const std::uint32_t span = 65536 - kFirstUserPort;
  for (std::uint32_t step = 0; step < span && tries > 0; ++step) {
    std::uint32_t candidate = start + step;
    if (candidate > 65535) candidate -= span;
    const auto port = static_cast<std::uint16_t>(candidate);
    if ((ephemeral && ephemeral->contains(port)) || port == besides) continue;
    --tries;
    if (usable(port)) return port;
  }
  return std::nullopt;
}

std::expected<std::uint16_t, report::Failure> choose_studio_port(
    std::uint16_t first, std::optional<std::uint16_t> besides) {
  if (auto port = first_port_outside(os::ephemeral_port_range(), first, besides, port_is_free,
                                     kPortTries)) {
    return *port;
  }
  return pick_free_port();
}

}  // namespace zefra
