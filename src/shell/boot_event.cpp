#include "shell/boot_event.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/settings.h"
#include "report/failure_hint.h"
#include "shell/launcher_memory.h"

namespace zefra {
namespace {

constexpr std::string_view kStoppedTitle = "The studio stopped unexpectedly";

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string boot_event_json(const BootEvent& event) {
  nlohmann::ordered_json j;
  j["message"] = text_or_null(event.message);
  j["pct"] = event.pct ? nlohmann::ordered_json(*event.pct) : nlohmann::ordered_json(nullptr);
  j["log"] = text_or_null(event.log);
  j["error"] = text_or_null(event.error);
  j["url"] = text_or_null(event.url);
  if (event.download) {
    const auto& d = *event.download;
    nlohmann::ordered_json dl;
    dl["received"] = d.received;
    dl["total"] = d.total ? nlohmann::ordered_json(*d.total) : nlohmann::ordered_json(nullptr);
    dl["speed"] = d.speed;
    j["download"] = std::move(dl);
  }
  if (event.hint) j["hint"] = *event.hint;
  if (event.stopped) {
    nlohmann::ordered_json st;
    st["reason"] = event.stopped->reason;
    st["lines"] = event.stopped->lines;
    j["stopped"] = std::move(st);
  }
  if (event.redrawn) j["redrawn"] = true;
  std::string out;
  out.reserve(128);
  out = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return out;
}

std::string boot_event_script(const BootEvent& event) {
  return "window.__onBootEvent && window.__onBootEvent(" + boot_event_json(event) + ");";
}

std::string step_line(std::uint8_t pct, std::string_view message) {
  char head[16];
  std::snprintf(head, sizeof head, "[%3u%%] ", static_cast<unsigned>(pct));
  return head + std::string(message);
}

void push_boot(const window::AppHandle& app, BootEvent event) {
  // Kept before it is queued, so that a launcher document loaded again gets it either live
  // or in its replay (shell/launcher_memory.h).
  launcher_memory().record(event);
  auto window = app.get_window(settings::kMainWindowLabel);
  if (!window) return;
  // The window must accept the studio's address before the page is told to open it.
  if (event.url) app.allow_studio_origin(*event.url);
  // Fire and forget: a refused evaluation is not the caller's concern.
  (void)window->eval(boot_event_script(event));
}

void push_boot_droppable(const window::AppHandle& app, BootEvent event) {
  launcher_memory().record(event);
  auto window = app.get_window(settings::kMainWindowLabel);
  if (!window) return;
  (void)window->eval_droppable(boot_event_script(event), &dropped_lines_script);
}

std::string dropped_lines_script(std::size_t dropped) {
  return boot_event_script(
      BootEvent{std::nullopt, std::nullopt,
                "Skipped " + std::to_string(dropped) +
                    " lines of backend output: they came faster than the window could show them.",
                std::nullopt, std::nullopt});
}

void emit_step(const window::AppHandle& app, std::uint8_t pct, std::string_view message) {
  push_boot(app, BootEvent{std::string(message), pct, step_line(pct, message), std::nullopt,
                           std::nullopt});
}

void emit_log(const window::AppHandle& app, std::string_view line) {
  push_boot(app,
            BootEvent{std::nullopt, std::nullopt, std::string(line), std::nullopt, std::nullopt});
}

void emit_err(const window::AppHandle& app, const report::Failure& failure,
              const std::optional<std::filesystem::path>& data_dir) {
  BootEvent event{std::string("Setup failed"), std::nullopt, "ERROR: " + failure.text,
                  failure.text, std::nullopt};
  event.hint = report::failure_hint_text(failure, data_dir);
  push_boot(app, std::move(event));
}

void emit_download(const window::AppHandle& app, std::optional<std::uint8_t> pct,
                   const DownloadProgress& progress) {
  BootEvent event{std::nullopt, pct, std::nullopt, std::nullopt, std::nullopt};
  event.download = progress;
  push_boot(app, std::move(event));
}

void emit_ready(const window::AppHandle& app, std::string_view url) {
  const std::string text(url);
  push_boot(app, BootEvent{std::string(report::step_message(report::Step::Ready)),
                           report::step_pct(report::Step::Ready), "Studio ready at " + text,
                           std::nullopt, text});
  // The shell opens the studio; the launcher page is not trusted to, and leaves it to the shell
  // whenever the page API is there (two navigations at once could cancel each other).
  if (app.get_window(settings::kMainWindowLabel)) {
    app.show_studio(settings::kMainWindowLabel, text);
  }
}

void emit_stopped(const window::AppHandle& app, StudioStopped stopped) {
  // No step message: the page's step clock must not start; the screen says the rest.
  BootEvent event{std::nullopt, std::nullopt,
                  std::string(kStoppedTitle) + " (" + stopped.reason + ").", std::nullopt,
                  std::nullopt};
  event.stopped = std::move(stopped);
  push_boot(app, std::move(event));
}

void LineTail::add(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() == kStoppedLines) lines_.pop_front();
  lines_.emplace_back(line);
}

void LineTail::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

std::vector<std::string> LineTail::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void PageReport::step(report::Step step) const {
  // The backend's output starts here; a setup command's before it is not the studio's.
  if (step == report::Step::LaunchingServer) tail_->clear();
  emit_step(app_, report::step_pct(step), report::step_message(step));
}

void PageReport::log(std::string_view line) const {
  emit_log(app_, line);
}

void PageReport::log_droppable(std::string_view line) const {
  tail_->add(line);
  push_boot_droppable(
      app_, BootEvent{std::nullopt, std::nullopt, std::string(line), std::nullopt, std::nullopt});
}

void PageReport::log_redrawn(std::string_view line, bool droppable) const {
  BootEvent event{std::nullopt, std::nullopt, std::string(line), std::nullopt, std::nullopt};
  event.redrawn = true;
  if (droppable) {
    push_boot_droppable(app_, std::move(event));
  } else {
    push_boot(app_, std::move(event));
  }
}

void PageReport::download(std::optional<std::uint8_t> pct, const DownloadProgress& progress) const {
  emit_download(app_, pct, progress);
}

void PageReport::error(const report::Failure& failure) const {
  emit_err(app_, failure, data_dir_);
}

void PageReport::ready(std::string_view url) const {
  emit_ready(app_, url);
}

void PageReport::stopped(std::string_view reason) const {
  emit_stopped(app_, StudioStopped{std::string(reason), tail_->lines()});
}

}  // namespace zefra
