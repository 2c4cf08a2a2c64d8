#pragma once
// What every request of the shell's own takes: the limits that end a stalled transfer and the
// network to reach the server through. A plain set of limits converts to it (a network nobody
// configured: commands inherit the shell's environment as they are).

#include "common/settings.h"
#include "network/effective_network.h"

namespace zefra::network {

struct NetworkAccess {
  NetworkAccess(const settings::DownloadLimits& limits = {}) : limits(limits) {}  // NOLINT
  NetworkAccess(const settings::DownloadLimits& limits, EffectiveNetwork network)
      : limits(limits), network(std::move(network)) {}

  settings::DownloadLimits limits;
  EffectiveNetwork network;
};

}  // namespace zefra::network
