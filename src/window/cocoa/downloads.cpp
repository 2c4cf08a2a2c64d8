#include "window/cocoa/downloads.h"

#include <stdlib.h>  // mkdtemp
#include <unistd.h>  // mkdtemp on macOS

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "window/cocoa/apple_api.h"
#include "window/cocoa/blocks.h"
#include "window/cocoa/panels.h"
#include "window/cocoa/web_delegate.h"

namespace zefra::window::cocoa {

/// One download from WebKit's question to its end.
struct DownloadJob {
  Block completion = nullptr;     // WebKit's destination handler, until answered
  std::filesystem::path chosen;   // where the user saved it
  std::filesystem::path written;  // where WebKit writes it (see written_path_for)
  bool cancelled = false;         // the user cancelled the save panel

  DownloadJob() = default;
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;
  ~DownloadJob() { answer(nil); }

  /// Answers WebKit once: the file URL to write to, or nil to cancel.
  void answer(id url) {
    if (completion == nullptr) return;
    Block block = std::exchange(completion, nullptr);
    call_block<void, id>(block, url);
    release_block(block);
  }
};

DownloadJobs::DownloadJobs() = default;
DownloadJobs::~DownloadJobs() = default;

std::filesystem::path written_path_for(const std::filesystem::path& chosen) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(chosen, ec))) return chosen;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return chosen;  // WebKit then reports that it cannot write there
  std::string pattern = (temp / "zefra-download-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return chosen;
  return std::filesystem::path(pattern) / chosen.filename();
}

std::expected<void, std::string> put_in_place(const std::filesystem::path& written,
                                              const std::filesystem::path& chosen) {
  if (written == chosen) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::rename(written, chosen, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    if (fs::copy_file(written, chosen, fs::copy_options::overwrite_existing, ec)) {
      fs::remove(written, ec);
    }
  }
  if (ec) {
    return std::unexpected("cannot replace " + chosen.string() + ": " + ec.message() +
                           " (the download is at " + written.string() + ")");
  }
  fs::remove(written.parent_path(), ec);
  return {};
}

void discard_written(const std::filesystem::path& written, const std::filesystem::path& chosen) {
  if (written.empty() || written == chosen) return;
  std::error_code ec;
  std::filesystem::remove(written, ec);
  std::filesystem::remove(written.parent_path(), ec);
}

namespace {

/// Shows the core's notice as a sheet over the window, without waiting for the user.
void show_notice(const WebDelegateState& state, const Notice& notice) {
  if (notice.title.empty() && notice.text.empty()) return;
  show_sheet(state.window, notice.title, notice.text, notice.error, "OK", {});
}

void decide_download_destination(id self, SEL, id download, id /*response*/, id suggested_name,
                                 Block completion) {
  WebDelegateState* state = web_delegate_state(self);
  if (state == nullptr) {
    call_block<void, id>(completion, static_cast<id>(nil));
    return;
  }
  auto job = std::make_shared<DownloadJob>();
  job->completion = retain_block(completion);
  state->downloads.jobs[download] = job;
  const SaveOffer offer = state->events->on_download(state->label, to_string(suggested_name),
                                                     state->downloads_folder, state->home_folder);
  // The panel's answer may come after the window (and this job) went: it then does nothing.
  std::weak_ptr<DownloadJob> later = job;
  run_save_panel(state->window, offer.folder, offer.file_name,
                 [later](std::optional<std::filesystem::path> chosen) {
                   const std::shared_ptr<DownloadJob> j = later.lock();
                   if (!j) return;
                   if (!chosen) {
                     j->cancelled = true;
                     j->answer(nil);
                     return;
                   }
                   j->chosen = *chosen;
                   j->written = written_path_for(*chosen);
                   const Owned path = ns_string(j->written.string());
                   j->answer(send(apple::NSURL, apple::fileURLWithPath_isDirectory, path.get(),
                                  BOOL{false}));
                 });
}

/// The job of `download`, taken out of the list; null when there is none.
std::shared_ptr<DownloadJob> take_job(WebDelegateState& state, id download) {
  auto it = state.downloads.jobs.find(download);
  if (it == state.downloads.jobs.end()) return nullptr;
  std::shared_ptr<DownloadJob> job = std::move(it->second);
  state.downloads.jobs.erase(it);
  return job;
}

void download_did_finish(id self, SEL, id download) {
  WebDelegateState* state = web_delegate_state(self);
  if (state == nullptr) return;
  const std::shared_ptr<DownloadJob> job = take_job(*state, download);
  if (!job || job->chosen.empty()) return;
  // The file the user chose to replace goes only now, by the finished one.
  std::expected<std::filesystem::path, std::string> where = job->chosen;
  if (auto placed = put_in_place(job->written, job->chosen); !placed) {
    where = std::unexpected(placed.error());
  }
  show_notice(*state, state->events->on_download_ended(state->label, where));
}

void download_did_fail(id self, SEL, id download, id error, id /*resume_data*/) {
  WebDelegateState* state = web_delegate_state(self);
  if (state == nullptr) return;
  const std::shared_ptr<DownloadJob> job = take_job(*state, download);
  // Cancelling the save panel cancels the download: the user knows.
  if (job && job->cancelled) return;
  if (job) discard_written(job->written, job->chosen);  // the file chosen stays as it was
  const std::expected<std::filesystem::path, std::string> failed =
      std::unexpected(to_string(send(error, apple::localizedDescription)));
  show_notice(*state, state->events->on_download_ended(state->label, failed));
}

}  // namespace

void add_download_methods(ClassBuilder& builder) {
  builder.add_method(apple::download_decideDestinationUsingResponse_suggestedFilename_completionHandler,
                     &decide_download_destination);
  builder.add_method(apple::downloadDidFinish, &download_did_finish);
  builder.add_method(apple::download_didFailWithError_resumeData, &download_did_fail);
  builder.adopt_protocol(apple::kWKDownloadDelegate);
}

}  // namespace zefra::window::cocoa
