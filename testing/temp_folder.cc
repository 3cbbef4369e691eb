/*
 * Gives a test a folder of its own and translates between two spellings of a path. path_ and the
 * paths handed to callers use the core form, UTF-16 with backslashes; SystemPath turns them into
 * forward slashes just before the file system is touched. The constructor makes the folder and
 * stores its core path, Write and Read reach below it through operator/, and the destructor
 * removes the tree.
 */
#include "testing/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/files/file_system.h"

namespace update::testing {
namespace {

namespace fs = std::filesystem;

// The file system's own path of a core path, wide where the system is.
fs::path SystemPath(std::u16string_view core) {
  std::u16string path(core);
  for (char16_t& c : path) {
    if (c == u'\\') c = u'/';
  }
  return fs::path(path);
}

// A new folder of a random name: created here, so no other test has it.
fs::path MakeUniqueFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // The mask keeps 48 bits, at most twelve hex digits, so the name has 24 characters and fits
    // the buffer.
    std::snprintf(name, sizeof name, "update-test-%012llx",
                  static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
    const fs::path folder = fs::temp_directory_path() / name;
    // False means that a folder of this name exists already; another name is then tried, where
    // other errors throw.
    if (fs::create_directory(folder)) return folder;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

}  // namespace

TempFolder::TempFolder() {
  const fs::path folder = MakeUniqueFolder();
  // Readable by the unprivileged child of RunUnprivileged.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  // The generic form separates with forward slashes, so /tmp/x is stored as \tmp\x.
  const std::u16string wide = folder.generic_u16string();
  path_.clear();
  for (const char16_t c : wide) path_ += c == u'/' ? u'\\' : c;
}

TempFolder::~TempFolder() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(SystemPath(path_), ec);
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
  const fs::path native = SystemPath(path);
  fs::create_directories(native.parent_path());
  std::ofstream out(native, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this check covers it too.
  if (!out) throw std::runtime_error("cannot write a test file");
  return path;
}

std::string TempFolder::Read(std::u16string_view relative) const {
  std::ifstream in(SystemPath(*this / relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace update::testing
