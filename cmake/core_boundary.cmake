# Fails when the core (every folder but platform/, ui/, app/ and the test
# support) includes a header of a toolkit, curl, ICU, PCRE2, zstd, Windows or
# POSIX itself: those belong behind platform/. Test files may use them.
#   cmake -DROOT=<source dir> -P cmake/core_boundary.cmake
set(core_folders common cookie gzip http signing manifest updater maker)
set(forbidden
  "wx/" "curl/" "openssl/" "unicode/" "pcre2" "zstd" "zdict" "windows\\.h" "winhttp\\.h" "bcrypt\\.h" "shellapi\\.h" "tlhelp32\\.h"
  "io\\.h" "unistd\\.h" "sys/" "fcntl\\.h" "dirent\\.h" "spawn\\.h" "signal\\.h" "pthread\\.h" "poll\\.h"
  "netinet/" "arpa/")
list(JOIN forbidden "|" forbidden_pattern)
set(found "")
foreach(folder IN LISTS core_folders)
  file(GLOB sources "${ROOT}/${folder}/*.cc" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    if(source MATCHES "_test\\.cc$" OR source MATCHES "_test\\.h$" OR source MATCHES "fixture\\.h$" OR source MATCHES "fake_[a-z_]*\\.h$")
      continue()
    endif()
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(${forbidden_pattern})")
    foreach(line IN LISTS includes)
      string(APPEND found "  ${source}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "platform or third-party headers in the core:\n${found}")
endif()
message(STATUS "the core includes no platform or third-party header")
