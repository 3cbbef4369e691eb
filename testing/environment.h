#pragma once

#include <stdlib.h>

#include <string>

namespace update::testing {

// Sets a variable of this process's environment (an empty value removes it
// on Windows, as the system has no empty variables).
inline void SetEnvironment(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

}  // namespace update::testing
