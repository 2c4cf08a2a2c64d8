// A process tree from the system's list of processes, the same on every system: only that
// list (process_places) is written per system.

#include <map>

#include "os/process/process_info.h"

namespace zefra::os {

std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;  // parent -> child
  for (const ProcessPlace& p : process_places()) {
    if (!p.ended) children.emplace(p.parent, p.pid);  // a zombie holds nothing
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [from, to] = children.equal_range(tree[i]);
    for (auto it = from; it != to; ++it) tree.push_back(it->second);
  }
  return tree;
}

}  // namespace zefra::os
