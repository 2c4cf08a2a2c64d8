# Cross-compiles for macOS on Apple silicon with Zig's C++ compiler, which carries its own copy
# of the macOS system headers and libc++: `make check-macos` builds everything below the window
# with it. There is no Apple SDK here, so nothing of AppKit or WebKit is seen.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
# No SDK folder: Zig knows its own headers and libraries (and xcrun does not exist here).
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

set(ZEFRA_ZIG_WRAPPERS ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${ZEFRA_ZIG_WRAPPERS}/cc)
set(CMAKE_CXX_COMPILER ${ZEFRA_ZIG_WRAPPERS}/c++)
set(CMAKE_AR ${ZEFRA_ZIG_WRAPPERS}/ar CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB ${ZEFRA_ZIG_WRAPPERS}/ranlib CACHE FILEPATH "" FORCE)

# Libraries and headers come from Zig or from the project, never from the Linux host.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler cache sees only the wrapper script, which stays the same when the pinned Zig
# changes: the pin and the wrappers' own text are what it compares instead.
find_program(ZEFRA_ZIG_CCACHE ccache)
if(ZEFRA_ZIG_CCACHE)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../scripts/zig-requirements.txt zefra_zig_pin)
  string(REGEX MATCH "ziglang==[0-9.]+" zefra_zig_pin "${zefra_zig_pin}")
  file(SHA256 ${ZEFRA_ZIG_WRAPPERS}/c++ zefra_zig_cxx_hash)
  file(SHA256 ${ZEFRA_ZIG_WRAPPERS}/cc zefra_zig_cc_hash)
  set(CMAKE_CXX_COMPILER_LAUNCHER env "CCACHE_COMPILERCHECK=string:${zefra_zig_pin}-${zefra_zig_cxx_hash}" ${ZEFRA_ZIG_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER env "CCACHE_COMPILERCHECK=string:${zefra_zig_pin}-${zefra_zig_cc_hash}" ${ZEFRA_ZIG_CCACHE})
endif()
