#include "testing/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/file_system.h"

namespace update::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "update-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Readable by the unprivileged child of RunUnprivileged.
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  path_ = CorePath(pattern);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::remove_all(Native(), ec);
}

std::string TempFolder::Native() const { return NativePath(path_); }

std::u16string TempFolder::operator/(std::u16string_view relative) const {
  std::u16string path = path_ + u"\\" + std::u16string(relative);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

std::u16string TempFolder::Write(std::u16string_view relative, std::string_view bytes) const {
  const std::u16string path = *this / relative;
  const fs::path native = NativePath(path);
  fs::create_directories(native.parent_path());
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + native.string());
  return path;
}

std::string TempFolder::Read(std::u16string_view relative) const {
  std::ifstream in(NativePath(*this / relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace update::testing
