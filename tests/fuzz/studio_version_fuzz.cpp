// The version files of two studio builds (the packaged one and a downloaded override) and the
// choice between them: the override runs exactly when its version is not older, whatever
// either file holds.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/settings.h"
#include "fuzz_support.h"
#include "studio/studio_dirs.h"

using zefra::fuzz::check;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(text.data(),
                                                                static_cast<std::streamsize>(text.size()));
}

// Two complete builds in a folder of this process, made once.
struct Builds {
  fs::path root, packaged, data, override_dir;
  Builds() {
    root = fs::temp_directory_path() / ("zefra-fuzz-version-" + std::to_string(::getpid()));
    packaged = root / "packaged";
    data = root / "data";
    override_dir = data / zefra::settings::kOverrideActive;
    for (const auto& build : {packaged, override_dir}) {
      fs::create_directories(build / "backend");
      fs::create_directories(build / "frontend");
      write(build / "backend" / "server.py", "app = None\n");
      write(build / "frontend" / "index.html", "<!doctype html>\n");
    }
  }
  ~Builds() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Builds builds;
  zefra::fuzz::Pieces in(data, size);
  const std::string_view packaged_text = in.piece();
  const std::string_view override_text = in.rest();
  write(builds.packaged / "backend" / "version.py", packaged_text);
  write(builds.override_dir / "backend" / "version.py", override_text);

  const auto packaged = zefra::read_studio_version(builds.packaged);
  const auto downloaded = zefra::read_studio_version(builds.override_dir);
  const fs::path active = zefra::resolve_active_studio_dir(builds.packaged, builds.data);
  check(active == (downloaded >= packaged ? builds.override_dir : builds.packaged),
        "the build chosen is not the newer one", override_text);
  return 0;
}
