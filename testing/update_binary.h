#pragma once

#include <cstdlib>
#include <string>

namespace update::testing {

// The program the end-to-end tests drive: the built `update`, or what
// UPDATE_BINARY names in the environment (a script that runs update.exe
// through Wine, for one).
inline std::string UpdateBinary() {
  const char* named = std::getenv("UPDATE_BINARY");
  return named && *named ? named : UPDATE_BINARY;
}

}  // namespace update::testing
