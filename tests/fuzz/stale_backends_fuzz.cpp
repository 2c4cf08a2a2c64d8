// Backend records left in the data folder and the cleanup that stops what they name. Run only
// where nothing real can be signalled: a fresh pid namespace (`unshare -rpf --mount-proc`),
// where this program is pid 1 (which no record may name) and no other process exists. Every
// record is removed, and with nothing to match nothing is reported stopped.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "backend/backend_record.h"
#include "fuzz_support.h"

using zefra::fuzz::check;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::getpid() != 1) {
    std::fprintf(stderr,
                 "stale_backends_fuzz signals processes: run it in a fresh pid namespace "
                 "(unshare -rpf --mount-proc ...)\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = fs::temp_directory_path() / "zefra-fuzz-records";
  zefra::fuzz::Pieces in(data, size);
  const std::string_view name = in.piece();
  const std::string_view record = in.rest();
  const fs::path dir = root / zefra::kBackendRecordDir;
  fs::create_directories(dir);
  // The record's own name is outside input too (a pid-like name, or not).
  std::string file = "r";
  for (char c : name) file += (c == '/' || c == '\0') ? '_' : c;
  std::ofstream(dir / (file + ".json"), std::ios::binary)
      .write(record.data(), static_cast<std::streamsize>(record.size()));

  const auto log = zefra::stop_stale_backends(root);
  check(log.empty(), "a record matched a process where none can match", record);
  std::error_code ec;
  check(fs::is_empty(dir, ec), "a record was left behind", record);
  fs::remove_all(dir, ec);
  return 0;
}
