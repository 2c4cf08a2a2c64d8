# The studio build the shell ships: the folder named by ZEFRA_STUDIO_BUILD, laid out next to the
# executable in the build tree (the "resources" folder the shell searches) and installed under
# share/vantle-studio/resources. The demo build is the default for development and tests; a
# studio's makers package their own build with -DZEFRA_STUDIO_BUILD=/path/to/build.
include(GNUInstallDirs)

set(ZEFRA_STUDIO_BUILD ${PROJECT_SOURCE_DIR}/studio-demo CACHE PATH
    "Studio build shipped with the shell (holds backend/server.py and frontend/index.html)")

# The shell only runs a folder that holds these two regular files; catch a wrong path here
# rather than at the user's first launch.
get_filename_component(ZEFRA_STUDIO_BUILD_DIR ${ZEFRA_STUDIO_BUILD} ABSOLUTE
                        BASE_DIR ${PROJECT_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/check_studio_build.cmake)
zefra_check_studio_build(${ZEFRA_STUDIO_BUILD_DIR})

# Every file of the build but Python caches and hidden files (a checkout's .git and the like).
file(GLOB_RECURSE studio_files CONFIGURE_DEPENDS FOLLOW_SYMLINKS RELATIVE ${ZEFRA_STUDIO_BUILD_DIR}
     ${ZEFRA_STUDIO_BUILD_DIR}/*)
list(FILTER studio_files EXCLUDE REGEX "(^|/)(__pycache__/|\\.)|\\.pyc$")

set(stage ${ZEFRA_STAGE_DIR}/resources)
set(copy_commands)
set(sources)
set(staged)
foreach(rel IN LISTS studio_files)
  get_filename_component(rel_dir ${rel} DIRECTORY)
  list(APPEND copy_commands
       COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/${rel_dir}
       COMMAND ${CMAKE_COMMAND} -E copy ${ZEFRA_STUDIO_BUILD_DIR}/${rel} ${stage}/${rel})
  list(APPEND sources ${ZEFRA_STUDIO_BUILD_DIR}/${rel})
  list(APPEND staged ${stage}/${rel})
  install(FILES ${ZEFRA_STUDIO_BUILD_DIR}/${rel}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/vantle-studio/resources/${rel_dir})
endforeach()

# Laid out afresh whenever a file changes, is added, removed, or goes missing from the copy.
# The list file is only rewritten when the set of files changes.
set(file_list ${CMAKE_BINARY_DIR}/studio_build_files.txt)
string(REPLACE ";" "\n" file_list_text "${studio_files}")
file(CONFIGURE OUTPUT ${file_list} CONTENT "${ZEFRA_STUDIO_BUILD_DIR}\n${file_list_text}\n" @ONLY)
add_custom_command(
  OUTPUT ${staged}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  ${copy_commands}
  DEPENDS ${sources} ${file_list} ${CMAKE_CURRENT_LIST_DIR}/studio_build.cmake
  COMMENT "Laying out the studio build in ${stage}"
  VERBATIM)
add_custom_target(zefra_studio_build ALL DEPENDS ${staged})

# Building the shell (or anything that runs it) lays out the studio it shows.
foreach(shell IN ITEMS vantle-studio vantle-studio-testhooks)
  if(TARGET ${shell})
    add_dependencies(${shell} zefra_studio_build)
  endif()
endforeach()
