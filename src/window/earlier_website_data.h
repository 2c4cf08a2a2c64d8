#pragma once
// What the web views kept before the studio had one origin and its website data a folder of
// its own: WebKit's default folders in the data folder itself (and WebKitGTK's cache
// folder), one origin per launch's port, none of which the studio can reach again. Removed
// once; a marker in the website data folder says it was done. No toolkit here.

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
std::vector<std::string> remove_earlier_website_data(const std::filesystem::path& earlier_data,
                                                     const std::filesystem::path& website_data,
                                                     const std::filesystem::path& earlier_cache);

}  // namespace zefra::window
