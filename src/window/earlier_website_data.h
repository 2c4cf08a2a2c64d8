#pragma once
// What the web views kept before the studio had one origin and its website data a folder of
// its own: WebKit's default folders in the data folder itself (and WebKitGTK's cache
// folder), one origin per launch's port, none of which the studio can reach again. Removed
// once; a marker in the website data folder says it was done. Where the toolkit keeps them in
// a data store of its own (macOS' default WKWebsiteDataStore, whose records are grouped by host
// only, so one port's cannot be told from another's), the window core clears that store once
// by the same marker, before the first cookie and the first studio load. No toolkit here.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace zefra::window {

/// Once (no marker yet in `website_data`, which is created): removes what WebKitGTK kept in
/// `earlier_data` (the folder its web views used by default, the data folder itself on Linux;
/// empty: none) and in `earlier_cache` (its default cache folder for this app; empty: none),
/// then writes the marker. Only what is WebKit's by its name and content goes: a studio's own
/// folder of a common name stays. The lines for the log: what was removed, and what could not
/// be (tried again at the next launch). Only the process that owns the data folder may call it
/// (the single instance).
/// True until the website data of earlier launches was removed: no marker in `website_data`.
/// Any thread; reads the folder only.
bool earlier_website_data_pending(const std::filesystem::path& website_data);

/// Writes the marker in `website_data` (created): nothing is removed again. An error when it
/// could not be written (the removal is then tried again at the next launch). Only the process
/// that owns the data folder may call it.
std::expected<void, std::string> mark_earlier_website_data_removed(
    const std::filesystem::path& website_data);

std::vector<std::string> remove_earlier_website_data(const std::filesystem::path& earlier_data,
                                                     const std::filesystem::path& website_data,
                                                     const std::filesystem::path& earlier_cache);

}  // namespace zefra::window
