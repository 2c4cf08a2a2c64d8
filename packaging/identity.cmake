# The identity the executable compiles in, read from its one definition so the installed
# names (Linux desktop entry, macOS Info.plist) can never drift from what the program reports.
include_guard(GLOBAL)

function(zefra_read_setting name out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/common/settings.h line
       REGEX "constexpr std::string_view ${name} = \"[^\"]*\";")
  string(REGEX REPLACE ".*= \"([^\"]*)\".*" "\\1" value "${line}")
  if("${value}" STREQUAL "" OR "${value}" STREQUAL "${line}")
    message(FATAL_ERROR "cannot read ${name} from src/common/settings.h")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()
