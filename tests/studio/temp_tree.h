#pragma once
// Small studio builds for the studio tests (their folders: support/scratch.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "support/scratch.h"

namespace zefra::testing {

/// Writes `text` to `file`, creating its parent folders.
inline void put_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
  ASSERT_TRUE(out.good()) << file;
}

inline std::string get_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// What make_build lays out; the defaults give a complete build without a version file.
struct BuildShape {
  bool server = true;
  bool index = true;
  std::optional<std::string> version_file;  // full text of backend/version.py
  std::string marker = "build";             // written to marker.txt to tell builds apart

  BuildShape& without_server() { server = false; return *this; }
  BuildShape& without_index() { index = false; return *this; }
  BuildShape& with_version_file(std::optional<std::string> text) {
    version_file = std::move(text);
    return *this;
  }
  BuildShape& named(std::string m) { marker = std::move(m); return *this; }
};

inline void make_build(const std::filesystem::path& dir, const BuildShape& shape = {}) {
  std::filesystem::create_directories(dir / "backend");
  std::filesystem::create_directories(dir / "frontend");
  if (shape.server) put_file(dir / "backend" / "server.py", "app = None\n");
  if (shape.index) put_file(dir / "frontend" / "index.html", "<!doctype html>\n");
  if (shape.version_file) put_file(dir / "backend" / "version.py", *shape.version_file);
  put_file(dir / "marker.txt", shape.marker);
}

}  // namespace zefra::testing
