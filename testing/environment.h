#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace update::testing {

// A variable of this process's environment set for the life of the object,
// then put back as it was (removed when it was not there). The C library
// reads TZ again at each change.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  // nullptr: the variable is removed.
  void Set(const char* value) const {
#ifdef _WIN32
    ::_putenv_s(name_, value ? value : "");  // an empty value removes it there
    ::_tzset();
#else
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
    ::tzset();
#endif
  }

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace update::testing
