# What update.exe is built with: mingw-w64's runtime and zlib, and the
# libraries cmake/windows_deps.sh cross-builds from Debian's sources into
# UPDATE_WINDOWS_DEPS. Everything links statically: update.exe imports only
# system DLLs.
set(UPDATE_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Prefix of the cross-built libraries")
# The script returns at once when the folder holds its current recipe, so a
# folder built by an older recipe (without a library added since) is redone.
message(STATUS "Cross-built PCRE2, zstd, GoogleTest and cpp-httplib in ${UPDATE_WINDOWS_DEPS}")
execute_process(
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/windows_deps.sh ${UPDATE_WINDOWS_DEPS} ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake
  RESULT_VARIABLE deps_result)
if(NOT deps_result EQUAL 0)
  message(FATAL_ERROR "cmake/windows_deps.sh failed")
endif()

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
add_link_options(-static)

add_library(PkgConfig::PCRE2_16 STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::PCRE2_16 PROPERTIES
  IMPORTED_LOCATION "${UPDATE_WINDOWS_DEPS}/lib/libpcre2-16.a"
  INTERFACE_INCLUDE_DIRECTORIES "${UPDATE_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS PCRE2_STATIC)

add_library(PkgConfig::ZSTD STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::ZSTD PROPERTIES
  IMPORTED_LOCATION "${UPDATE_WINDOWS_DEPS}/lib/libzstd.a"
  INTERFACE_INCLUDE_DIRECTORIES "${UPDATE_WINDOWS_DEPS}/include")

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# CLI11 is header-only: update.exe takes Debian's (libcli11-dev), which lies
# outside the mingw root. A link puts its CLI/ folder alone on the include
# path; the rest of /usr/include would shadow mingw-w64's headers.
find_path(CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/cli11")
file(CREATE_LINK "${CLI11_INCLUDE_DIR}/CLI" "${CMAKE_BINARY_DIR}/cli11/CLI" SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/cli11")

if(UPDATE_BUILD_TESTS)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::HTTPLIB PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${UPDATE_WINDOWS_DEPS}/include"
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
  set(GTest_DIR "${UPDATE_WINDOWS_DEPS}/lib/cmake/GTest")
  list(APPEND CMAKE_FIND_ROOT_PATH "${UPDATE_WINDOWS_DEPS}")
  find_package(GTest CONFIG REQUIRED)
endif()
