#pragma once

#include <stdexcept>
#include <string>

namespace update {

// The one error type that is raised across the core. It carries the
// description a user reads in a message box ("拒绝访问", "文件已存在", ...).
class Error : public std::runtime_error {
 public:
  explicit Error(std::u16string description);

  [[nodiscard]] const std::u16string& Description() const noexcept { return description_; }

 private:
  std::u16string description_;
};

// The description of any exception, for the places that turn failures into
// texts: an Error gives its own, anything else its what() text.
[[nodiscard]] std::u16string DescriptionOf(const std::exception& e);

}  // namespace update
