#include "window/script_queue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zefra::window {
namespace {

// What a waiting script costs beyond its text: the entry, its label, the allocator.
constexpr std::size_t kEntryOverhead = 64;

void append_guarded(std::string& out, const std::string& script) {
  // The line break keeps a script's trailing line comment from swallowing the brace.
  out += "try{";
  out += script;
  out += "\n}catch(e){}\n";
}

}  // namespace

ScriptQueue::ScriptQueue(std::size_t capacity_bytes, std::function<void()> wake,
                         std::chrono::milliseconds max_wait, std::size_t max_take_bytes)
    : capacity_(capacity_bytes),
      wake_(std::move(wake)),
      max_wait_(max_wait),
      max_take_(max_take_bytes) {}

std::size_t ScriptQueue::Entry::cost() const {
  return script.size() + label.size() + kEntryOverhead;
}

bool ScriptQueue::full_for(std::size_t cost) const {
  // A script larger than the whole limit still goes into an empty queue.
  return !entries_.empty() && bytes_ + cost > capacity_;
}

void ScriptQueue::drop_oldest_droppable() {
  // Everything before the marker is older than every script dropped so far, so the search
  // starts after it.
  const std::size_t from = marker_ ? *marker_ + 1 : 0;
  for (std::size_t i = from; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (!e.notice || e.dropped > 0) continue;
    bytes_ -= e.cost();
    if (marker_) {
      ++entries_[*marker_].dropped;
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      // The first script dropped becomes the marker: the notice shows where the gap is.
      e.script.clear();
      e.script.shrink_to_fit();
      e.dropped = 1;
      marker_ = i;
      bytes_ += e.cost();
    }
    return;
  }
}

bool ScriptQueue::push(std::string label, std::string script, DropNotice notice) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    Entry entry{std::move(label), std::move(script), notice, 0};
    const std::size_t cost = entry.cost();
    // Dropped backend lines make room for anything.
    for (std::size_t before = SIZE_MAX; full_for(cost) && before != bytes_;) {
      before = bytes_;
      drop_oldest_droppable();
    }
    if (full_for(cost)) {
      if (notice) {
        // Nothing older may go: this script is the one dropped.
        if (marker_) {
          ++entries_[*marker_].dropped;
        } else {
          marker_ = entries_.size();
          entries_.push_back(Entry{entry.label, {}, notice, 1});
          bytes_ += entries_.back().cost();
        }
        return true;
      }
      if (std::this_thread::get_id() != consumer_) {
        room_.wait_for(lock, max_wait_, [&] { return closed_ || !full_for(cost); });
        if (closed_) return false;
      }
    }
    bytes_ += cost;
    entries_.push_back(std::move(entry));
    if (!consumer_busy_) wake = consumer_busy_ = true;
  }
  if (wake && wake_) wake_();
  return true;
}

std::vector<ScriptQueue::Batch> ScriptQueue::take() {
  std::deque<Entry> taken;
  {
    std::lock_guard lock(mutex_);
    if (bytes_ <= max_take_) {
      taken.swap(entries_);
      bytes_ = 0;
      marker_.reset();
    } else {
      std::size_t n = 0;
      std::size_t bytes = 0;
      while (n < entries_.size() && (n == 0 || bytes + entries_[n].cost() <= max_take_)) {
        bytes += entries_[n].cost();
        ++n;
      }
      const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(n);
      std::move(entries_.begin(), end, std::back_inserter(taken));
      entries_.erase(entries_.begin(), end);
      bytes_ -= bytes;
      if (marker_) {
        if (*marker_ < n) {
          marker_.reset();
        } else {
          *marker_ -= n;
        }
      }
    }
    if (taken.empty()) consumer_busy_ = false;
  }
  room_.notify_all();
  std::vector<Batch> batches;
  for (const Entry& e : taken) {
    auto it = std::find_if(batches.begin(), batches.end(),
                           [&](const Batch& b) { return b.label == e.label; });
    if (it == batches.end()) it = batches.insert(batches.end(), Batch{e.label, {}, 0});
    append_guarded(it->script, e.dropped > 0 ? e.notice(e.dropped) : e.script);
    ++it->scripts;
  }
  return batches;
}

void ScriptQueue::close() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(entries_);
    bytes_ = 0;
    marker_.reset();
  }
  room_.notify_all();
}

void ScriptQueue::set_consumer(std::thread::id id) {
  std::lock_guard lock(mutex_);
  consumer_ = id;
}

}  // namespace zefra::window
