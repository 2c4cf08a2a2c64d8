#include "os/host_facts.h"

namespace zefra::os {

bool running_translated() { return false; }

std::string system_version() { return {}; }

}  // namespace zefra::os
