#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace update::testing {

// A fresh folder under the system's temporary folder, removed with all its
// content when the object goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder in the core's form (\tmp\update-XXXXXX) and natively.
  [[nodiscard]] const std::u16string& Path() const { return path_; }
  [[nodiscard]] std::string Native() const;
  // Core path of a name below the folder ("a\b.txt" or "a/b.txt").
  [[nodiscard]] std::u16string operator/(std::u16string_view relative) const;

  // Writes a file below the folder, creating its folders; returns its core path.
  std::u16string Write(std::u16string_view relative, std::string_view bytes) const;
  [[nodiscard]] std::string Read(std::u16string_view relative) const;

 private:
  std::u16string path_;
};

}  // namespace update::testing
