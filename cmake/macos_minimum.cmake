# ZEFRA_MACOS_MINIMUM: the oldest macOS the app runs on, read from its one definition
# (kMacosMinimum in src/common/settings.h). Included before the project is set up (by the Zig
# toolchain file and by the top CMakeLists.txt), hence no project variables here.
include_guard(GLOBAL)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../src/common/settings.h zefra_macos_minimum_line
     REGEX "constexpr std::string_view kMacosMinimum = \"[0-9.]+\";")
string(REGEX REPLACE ".*= \"([0-9.]+)\".*" "\\1" ZEFRA_MACOS_MINIMUM "${zefra_macos_minimum_line}")
if(NOT ZEFRA_MACOS_MINIMUM MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "cannot read kMacosMinimum from src/common/settings.h")
endif()
