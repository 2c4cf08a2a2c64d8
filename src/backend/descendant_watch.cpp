#include "backend/descendant_watch.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "backend/backend_record.h"
#include "os/process/process_info.h"
#include "os/process/subreaper.h"

namespace zefra {
namespace fs = std::filesystem;

std::vector<Descendant> backend_descendants(pid_t backend) {
  std::set<pid_t> pids;
  for (pid_t pid : os::process_tree(backend)) pids.insert(pid);
  for (const auto& p : os::process_places()) {
    if (p.group == backend && !p.ended) pids.insert(p.pid);
  }
  for (pid_t pid : os::adopted_children()) {
    // Each adopted orphan with its own tree: its children are not ours, so they would
    // otherwise be seen only after it ends.
    for (pid_t d : os::process_tree(pid)) pids.insert(d);
  }
  pids.erase(backend);
  std::vector<Descendant> out;
  for (pid_t pid : pids) {
    if (auto start = os::process_start_time(pid)) out.push_back({pid, std::move(*start)});
  }
  return out;
}

DescendantWatch::DescendantWatch(fs::path file, nlohmann::json record, pid_t backend,
                                 std::chrono::milliseconds every)
    : file_(std::move(file)), record_(std::move(record)), backend_(backend), every_(every) {
  (void)look();
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    // Without the thread only jobs started later go unrecorded; the backend runs on.
  }
}

DescendantWatch::~DescendantWatch() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DescendantWatch::loop() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, every_, [this] { return stop_; })) {
    lock.unlock();
    (void)look();
    lock.lock();
  }
}

bool DescendantWatch::look() {
  bool added = false;
  for (auto& d : backend_descendants(backend_)) {
    if (std::find(seen_.begin(), seen_.end(), d) == seen_.end()) {
      seen_.push_back(std::move(d));
      added = true;
    }
  }
  if (!added) return false;
  // Entries that have ended since are of no use to a later cleanup.
  std::erase_if(seen_, [](const Descendant& d) {
    return os::process_start_time(d.pid) != d.start_time;
  });
  nlohmann::json list = nlohmann::json::array();
  for (const auto& d : seen_) list.push_back({{"pid", d.pid}, {"start_time", d.start_time}});
  record_["descendants"] = std::move(list);
  // The record's owner removes the file only after this watch has stopped; a file that is
  // already gone (removed by hand) is not brought back.
  std::error_code ec;
  if (!fs::exists(file_, ec)) return false;
  return store_backend_record(file_, record_).has_value();
}

}  // namespace zefra
