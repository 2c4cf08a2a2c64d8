#pragma once
// What a tool step needs, as its need function found the disk: the provisioned copy, the
// machine's own, or a download; and the provisioned files that cannot run, which go first.

#include <filesystem>
#include <string>
#include <vector>

namespace zefra {

enum class ToolSource {
  Provisioned,  // the copy in the runtime folder runs
  Machine,      // none provisioned that runs; the machine has it on the search path
  Download,     // neither: the step downloads it
};

/// A provisioned file that is there but cannot run, and why.
struct BrokenTool {
  std::filesystem::path file;
  std::string why;
};

struct ToolNeed {
  ToolSource source = ToolSource::Download;
  /// Provisioned or Machine: the program (uv) or the folder holding the tools (FFmpeg's
  /// provisioned folder; empty for the machine's FFmpeg).
  std::filesystem::path path;
  /// Removed, with a log line each, before the step uses or downloads anything.
  std::vector<BrokenTool> broken;
};

}  // namespace zefra
