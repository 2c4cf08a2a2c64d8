// macOS has no child subreaper: orphans go to launchd. The shell adopts nothing, so there is
// nothing to end at exit here; the backend's escaped descendants are in the descendant record
// (backend/descendant_watch.h), which the next launch's stale cleanup stops.

#include "os/process/subreaper.h"

namespace zefra::os {

std::expected<void, std::string> become_child_subreaper() { return {}; }

std::vector<pid_t> adopted_children() { return {}; }

std::size_t end_adopted_children(std::chrono::milliseconds) { return 0; }

}  // namespace zefra::os
