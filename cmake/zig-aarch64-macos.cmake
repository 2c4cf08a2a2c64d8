# Cross-compiles for macOS on Apple silicon with Zig's C++ compiler, which carries its own copy
# of the macOS system headers, libc++ and the system library's link stub: `make check-macos`
# builds the whole shell with it. There is no Apple SDK here: AppKit, Foundation, WebKit and
# the other frameworks are linked against the text stubs in cmake/macos-stubs/ (their
# interface, no code of them).
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
# No SDK folder: Zig knows its own headers and libraries (and xcrun does not exist here).
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

# The minimum macOS has one definition, src/common/settings.h's kMacosMinimum; it names the
# target, so every object and the executable's LC_BUILD_VERSION carry it (Zig picks 13.0 for a
# target without a version).
include(${CMAKE_CURRENT_LIST_DIR}/macos_minimum.cmake)
set(CMAKE_C_COMPILER_TARGET aarch64-macos.${ZEFRA_MACOS_MINIMUM})
set(CMAKE_CXX_COMPILER_TARGET aarch64-macos.${ZEFRA_MACOS_MINIMUM})

set(ZEFRA_ZIG_WRAPPERS ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${ZEFRA_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${ZEFRA_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${ZEFRA_ZIG_WRAPPERS}/ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${ZEFRA_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "" FORCE)

# The frameworks' and libobjc's link stubs. Zig's linker signs the arm64 executable ad hoc;
# nothing may rewrite it afterwards (strip, install_name_tool), or the signature breaks.
set(ZEFRA_MACOS_STUBS ${CMAKE_CURRENT_LIST_DIR}/macos-stubs)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${ZEFRA_MACOS_STUBS}/lib -F${ZEFRA_MACOS_STUBS}/Frameworks")

# Libraries and headers come from Zig or from the project, never from the Linux host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler cache sees only the wrapper script, which stays the same when the pinned Zig
# changes: the pin and the wrappers' own text (with the ./zig they all go through) are what it
# compares instead.
find_program(ZEFRA_ZIG_CCACHE ccache)
if(ZEFRA_ZIG_CCACHE)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig-requirements.txt zefra_zig_pin)
  string(REGEX MATCH "ziglang==[0-9.]+" zefra_zig_pin "${zefra_zig_pin}")
  file(SHA256 ${ZEFRA_ZIG_WRAPPERS}/zig zefra_zig_hash)
  file(SHA256 ${ZEFRA_ZIG_WRAPPERS}/c++ zefra_zig_cxx_hash)
  file(SHA256 ${ZEFRA_ZIG_WRAPPERS}/cc zefra_zig_cc_hash)
  set(CMAKE_CXX_COMPILER_LAUNCHER env "CCACHE_COMPILERCHECK=string:${zefra_zig_pin}-${zefra_zig_hash}-${zefra_zig_cxx_hash}" ${ZEFRA_ZIG_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER env "CCACHE_COMPILERCHECK=string:${zefra_zig_pin}-${zefra_zig_hash}-${zefra_zig_cc_hash}" ${ZEFRA_ZIG_CCACHE})
endif()
