#pragma once
// Keeps the backend record's list of the backend's descendants up to date, so that the stale
// cleanup of a later launch also reaches jobs that left the backend's process group (a new
// session, a double fork) should this shell die without ending them.
//
// Seen as descendants: the backend's process tree, every member of its process group, and the
// orphans this shell adopted as their subreaper (see os/process/subreaper.h). Each is recorded
// with its start time; the list only grows while the backend runs (an entry that has ended is
// dropped at the next write), so a job is never forgotten between two looks.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace zefra {

struct Descendant {
  pid_t pid = 0;
  std::string start_time;
  bool operator==(const Descendant&) const = default;
};

/// The processes that belong with the backend `backend` now (not the backend itself).
std::vector<Descendant> backend_descendants(pid_t backend);

/// Owned by the record of one backend: looks on its own thread every `every` and rewrites the
/// record file `file` (`record` plus "descendants") whenever it saw a new one. Stopped and
/// joined on destruction, before the record file is removed. The thread is the watch's own;
/// nothing else touches its state.
class DescendantWatch {
 public:
  DescendantWatch(std::filesystem::path file, nlohmann::json record, pid_t backend,
                  std::chrono::milliseconds every);
  ~DescendantWatch();
  DescendantWatch(const DescendantWatch&) = delete;
  DescendantWatch& operator=(const DescendantWatch&) = delete;

  /// One look; true when the record was rewritten. Called by the watch's thread (and once by
  /// the constructor, before the thread exists).
  bool look();

 private:
  void loop();

  std::filesystem::path file_;
  nlohmann::json record_;
  pid_t backend_;
  std::chrono::milliseconds every_;
  std::vector<Descendant> seen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace zefra
