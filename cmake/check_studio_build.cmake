# zefra_check_studio_build(<folder>): stops the configuration with a clear message unless
# <folder> holds the two regular files the shell requires of a studio build (symbolic links to
# regular files count, as they do for the shell).
# Also runs as a script: cmake -DZEFRA_STUDIO_BUILD=<folder> -P check_studio_build.cmake
function(zefra_check_studio_build folder)
  foreach(required IN ITEMS backend/server.py frontend/index.html)
    set(path ${folder}/${required})
    if(NOT EXISTS ${path} OR IS_DIRECTORY ${path})
      message(FATAL_ERROR
        "ZEFRA_STUDIO_BUILD=${folder} is not a studio build: ${required} is missing or not a "
        "regular file. Point ZEFRA_STUDIO_BUILD at a folder holding backend/server.py and "
        "frontend/index.html (the default is the demo build, studio-demo/).")
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zefra_check_studio_build(${ZEFRA_STUDIO_BUILD})
endif()
