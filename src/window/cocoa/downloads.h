#pragma once
// A web view's downloads (WKDownloadDelegate, on the web view's delegate object): the core
// proposes the name and folder, the save panel asks the user where (as GTK's save dialog does;
// a file chosen there needs no permission for the Downloads folder), WebKit writes it, and the
// core's notice says how it ended. A download the user cancelled is not reported. Main thread.

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "window/cocoa/objc_runtime.h"

namespace zefra::window::cocoa {

struct DownloadJob;

/// The running downloads of one web view, by WKDownload. Destroying it answers a destination
/// WebKit still waits for with none, which cancels that download.
class DownloadJobs {
 public:
  DownloadJobs();
  ~DownloadJobs();
  DownloadJobs(const DownloadJobs&) = delete;
  DownloadJobs& operator=(const DownloadJobs&) = delete;
  DownloadJobs(DownloadJobs&&) noexcept = default;
  DownloadJobs& operator=(DownloadJobs&&) noexcept = default;

  std::map<id, std::shared_ptr<DownloadJob>> jobs;
};

/// Adds the WKDownloadDelegate methods to the web view delegate's class (web_delegate.cpp).
void add_download_methods(ClassBuilder& builder);

/// Where WebKit is to write a download the user chose to save at `chosen`: `chosen` itself,
/// or, when a file is there already (the panel asked before replacing it; WebKit writes only
/// to a new file), a file of the same name in a new private folder of the system's temporary
/// folder, put in place of `chosen` once the download finished. Not beside `chosen`: macOS
/// lets the app write the file the user chose without asking, not others in that folder.
std::filesystem::path written_path_for(const std::filesystem::path& chosen);

/// Puts the finished download at `written` in place of `chosen` (one rename where both are on
/// one file system, else a copy) and removes its private folder. Nothing when they are one.
std::expected<void, std::string> put_in_place(const std::filesystem::path& written,
                                              const std::filesystem::path& chosen);

/// Removes what a failed download left at `written` when it is not `chosen` (its private
/// folder with it).
void discard_written(const std::filesystem::path& written, const std::filesystem::path& chosen);

}  // namespace zefra::window::cocoa
