#include <windows.h>

#include "platform/errors/error.h"
#include "platform/errors/failure.h"
#include "platform/files/file_mapping.h"
#include "platform/files/long_path_win.h"

namespace update {
namespace {

[[noreturn]] void RaiseSystemError(DWORD code) {
  throw Error(DescribeSystemCode(static_cast<long>(code)), KindOfSystemCode(static_cast<long>(code)),
              static_cast<long>(code));
}

// Closes a handle when the scope ends.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  [[nodiscard]] HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

ReadOnlyMapping::ReadOnlyMapping(std::u16string_view path) {
  // Writers are kept out while the view exists (a running program, opened
  // by the loader for reading, still allows this).
  ScopedHandle file(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) RaiseSystemError(::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) RaiseSystemError(::GetLastError());
  size_ = static_cast<std::size_t>(size.QuadPart);
  // CreateFileMapping refuses an empty file: it is the empty span.
  if (size_ == 0) return;
  ScopedHandle mapping(::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping.Get() == nullptr) RaiseSystemError(::GetLastError());
  const void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
  if (view == nullptr) RaiseSystemError(::GetLastError());
  // The view keeps the file and the mapping object alive on its own.
  data_ = static_cast<const std::uint8_t*>(view);
}

ReadOnlyMapping::~ReadOnlyMapping() {
  if (data_ != nullptr) ::UnmapViewOfFile(data_);
}

}  // namespace update
