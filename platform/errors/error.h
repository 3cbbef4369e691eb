#pragma once

#include <stdexcept>
#include <string>

#include "platform/errors/failure.h"

namespace update {

// The one error type that is raised across the core. It carries the
// description a user reads in a message box ("拒绝访问", "文件已存在", ...)
// and, for a failure of the system, its kind and the system's own code, which
// is what callers decide on.
class Error : public std::runtime_error {
 public:
  explicit Error(std::u16string description, FailureKind kind = FailureKind::kOther, long system_code = 0);

  [[nodiscard]] const std::u16string& Description() const noexcept { return description_; }
  [[nodiscard]] FailureKind Kind() const noexcept { return kind_; }
  [[nodiscard]] long SystemCode() const noexcept { return system_code_; }

 private:
  std::u16string description_;
  FailureKind kind_;
  long system_code_;
};

// The description of any exception, for the places that turn failures into
// texts: an Error gives its own, anything else its what() text.
[[nodiscard]] std::u16string DescriptionOf(const std::exception& e);

}  // namespace update
