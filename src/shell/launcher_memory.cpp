#include "shell/launcher_memory.h"

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace zefra {
namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

BootEvent without_log(BootEvent event) {
  event.log.reset();
  return event;
}

}  // namespace

void LauncherMemory::record(const BootEvent& event) {
  std::lock_guard lock(mutex_);
  const std::uint64_t order = ++next_;
  if (has_text(event.log)) {
    // A redrawn line (a progress bar) is replaced by the next one, as on the page: a bar
    // drawn ten thousand times keeps one line here too.
    if (last_redrawn_ && !lines_.empty()) {
      lines_.back() = *event.log;
    } else {
      lines_.push_back(*event.log);
      if (lines_.size() > kKeptLines) lines_.pop_front();
    }
    last_redrawn_ = event.redrawn;
  }
  // The stopped screen ends a run the way an error does, and is kept the same way.
  if (has_text(event.error) || event.stopped) {
    error_ = Kept{without_log(event), order};
  } else if (has_text(event.message)) {
    // A new step starts without the figures of the download before it, as on the page.
    step_ = Kept{without_log(event), order};
    download_.reset();
  } else if (event.download || event.pct) {
    download_ = Kept{without_log(event), order};
  }
}

void LauncherMemory::start_afresh() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  last_redrawn_ = false;
  step_.reset();
  download_.reset();
  error_.reset();
}

std::vector<BootEvent> LauncherMemory::replay() const {
  std::lock_guard lock(mutex_);
  std::vector<BootEvent> out;
  out.reserve(lines_.size() + 3);
  for (const auto& line : lines_) {
    out.push_back(BootEvent{std::nullopt, std::nullopt, line, std::nullopt, std::nullopt});
  }
  if (last_redrawn_ && !out.empty()) out.back().redrawn = true;
  std::vector<const Kept*> kept;
  for (const auto* k : {&step_, &download_, &error_}) {
    if (*k) kept.push_back(&**k);
  }
  std::sort(kept.begin(), kept.end(),
            [](const Kept* a, const Kept* b) { return a->order < b->order; });
  for (const Kept* k : kept) {
    BootEvent event = k->event;
    if (event.url && error_ && error_->order > k->order) event.url.reset();
    out.push_back(std::move(event));
  }
  return out;
}

std::string LauncherMemory::summary() const {
  // A native message takes only UTF-8; the texts are a tool's output as it came.
  return to_utf8_lossy(summary_text());
}

std::string LauncherMemory::summary_text() const {
  std::lock_guard lock(mutex_);
  if (error_) {
    const auto& stopped = error_->event.stopped;
    std::string text =
        "Last error: " + (stopped ? "The studio stopped unexpectedly (" + stopped->reason + ")"
                                  : error_->event.error.value_or(""));
    if (has_text(error_->event.hint)) text += "\n" + *error_->event.hint;
    return text;
  }
  if (step_) {
    std::string text = "Last step: " + step_->event.message.value_or("");
    const auto& pct = download_ && download_->event.pct ? download_->event.pct : step_->event.pct;
    if (pct) text += " (" + std::to_string(static_cast<unsigned>(*pct)) + "%)";
    return text;
  }
  return {};
}

LauncherMemory& launcher_memory() {
  // Never destroyed: a boot thread may still report while the process exits.
  static LauncherMemory& memory = *new LauncherMemory;
  return memory;
}

std::string launcher_replay_script(const std::vector<BootEvent>& events) {
  std::string array = "[";
  for (const auto& event : events) {
    if (array.size() > 1) array += ',';
    array += boot_event_json(event);
  }
  array += ']';
  return "window.__onLauncherReplay && window.__onLauncherReplay(" + array + ");";
}

}  // namespace zefra
