/*
 * Maps a whole file read-only in the constructor and unmaps it in the destructor. The descriptor
 * is open only while the constructor runs, and each failure closes it before throwing, because a
 * constructor that throws gets no destructor call.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors/error.h"
#include "platform/errors/failure.h"
#include "platform/files/file_mapping.h"
#include "platform/files/file_system.h"

namespace update {
namespace {

[[noreturn]] void RaiseSystemError(int code) {
  throw Error(DescribeSystemCode(code), KindOfSystemCode(code), code);
}

}  // namespace

ReadOnlyMapping::ReadOnlyMapping(std::u16string_view path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseSystemError(errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    RaiseSystemError(code);
  }
  // Opening a folder for reading succeeds, so it has to be refused here.
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    RaiseSystemError(EISDIR);
  }
  size_ = static_cast<std::size_t>(status.st_size);
  // With size zero data_ stays null, which also tells the destructor to unmap nothing.
  if (size_ > 0) {
    void* view = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    const int code = errno;
    if (view == MAP_FAILED) {
      ::close(fd);
      RaiseSystemError(code);
    }
    // Read front to back once: the kernel may read ahead further.
    ::madvise(view, size_, MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(view);
  }
  // The mapping holds the file; the descriptor is no longer needed.
  ::close(fd);
}

ReadOnlyMapping::~ReadOnlyMapping() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

}  // namespace update
