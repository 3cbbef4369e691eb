# Builds with sanitizers (./dev test's second Linux build), libFuzzer
# programs (./dev fuzz) and warnings as errors (CI).
option(UPDATE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(UPDATE_FUZZ "Build the fuzz targets as libFuzzer programs (clang; sanitizers included)" OFF)
option(UPDATE_WERROR "Treat compiler warnings as errors" OFF)

if(UPDATE_WERROR)
  add_compile_options(-Werror)
endif()

if(UPDATE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "UPDATE_FUZZ needs clang: configure with CC=clang CXX=clang++")
  endif()
  # Every library reports its coverage to the fuzzer; only the fuzz targets
  # link libFuzzer itself, so the tests keep their own main().
  add_compile_options(-fsanitize=fuzzer-no-link)
  set(UPDATE_SANITIZE ON)
endif()

if(UPDATE_SANITIZE)
  # Any finding ends the process, so that a test or a fuzz run fails on it.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
