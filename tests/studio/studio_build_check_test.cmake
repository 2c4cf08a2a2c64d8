# The configure-time check of ZEFRA_STUDIO_BUILD, over a table of folders:
#   cmake -DCHECK=<cmake/check_studio_build.cmake> -DSCRATCH=<folder> -P studio_build_check_test.cmake
# Each case lays out a folder, runs the check as a script (with a deadline) and compares.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${SCRATCH})

# case name | files to create, comma-separated (a trailing / makes a folder) |
# symbolic links name>target | "ok", or the file the failure must name
set(cases
  "demo-like|backend/server.py,frontend/index.html,requirements.txt||ok"
  "linked files|real/server.py,real/index.html,backend/,frontend/|backend/server.py>../real/server.py,frontend/index.html>../real/index.html|ok"
  "missing folder|||backend/server.py"
  "no frontend|backend/server.py||frontend/index.html"
  "no backend|frontend/index.html||backend/server.py"
  "server.py is a folder|backend/server.py/,frontend/index.html||backend/server.py"
  "index.html is a folder|backend/server.py,frontend/index.html/||frontend/index.html"
  "dangling link|backend/,frontend/index.html|backend/server.py>gone.py|backend/server.py")

set(n 0)
foreach(entry IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" fields "${entry}|")
  list(GET fields 0 name)
  list(GET fields 1 files)
  list(GET fields 2 links)
  list(GET fields 3 expect)
  string(REPLACE "," ";" files "${files}")
  set(dir ${SCRATCH}/case-${n})
  if(NOT name STREQUAL "missing folder")
    file(MAKE_DIRECTORY ${dir})
  endif()
  foreach(f IN LISTS files)
    if(f MATCHES "/$")
      file(MAKE_DIRECTORY ${dir}/${f})
    else()
      file(WRITE ${dir}/${f} "x\n")
    endif()
  endforeach()
  string(REPLACE "," ";" links "${links}")
  foreach(link IN LISTS links)
    string(REPLACE ">" ";" link "${link}")
    list(GET link 0 at)
    list(GET link 1 target)
    file(CREATE_LINK ${target} ${dir}/${at} SYMBOLIC)
  endforeach()

  execute_process(COMMAND ${CMAKE_COMMAND} -DZEFRA_STUDIO_BUILD=${dir} -P ${CHECK}
                  RESULT_VARIABLE rc ERROR_VARIABLE err TIMEOUT 30)
  string(REGEX REPLACE "[ \n]+" " " err "${err}")
  if(expect STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(SEND_ERROR "${name}: rejected a studio build: ${rc} ${err}")
    endif()
  elseif(rc EQUAL 0)
    message(SEND_ERROR "${name}: accepted a folder that is no studio build")
  elseif(NOT err MATCHES "is not a studio build: ${expect} is missing or not a regular file")
    message(SEND_ERROR "${name}: expected a failure naming ${expect}, got: ${rc} ${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${SCRATCH})
