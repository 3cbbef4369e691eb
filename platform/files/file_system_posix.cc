// File-system calls on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "platform/errors/error.h"
#include "platform/errors/failure.h"
#include "platform/files/file_system.h"
#include "platform/files/file_system_steps.h"
#include "platform/text/utf.h"

namespace update {
namespace {

namespace fs = std::filesystem;

// The path as the user knows it on this system.
[[noreturn]] void RaiseSystemError(int error_number, std::u16string_view path) {
  // The system's text comes first and the path after it, so callers can recognise a failure by the
  // start of the description.
  throw Error(DescribeSystemCode(error_number) + u": " + FromUtf8(NativePath(path)), KindOfSystemCode(error_number),
              error_number);
}

// The test hook's failure of a step: what the system gives for a full disk
// where data is written, for a refusal where names change.
void CheckStep(std::u16string_view kind, std::u16string_view path, int error_number) {
  // Must run before the system call it stands for: a step made to fail then leaves the disk
  // untouched. A step that passes is still counted.
  if (FailFileStep(kind, path)) RaiseSystemError(error_number, path);
}

// A write past the process's file-size limit (RLIMIT_FSIZE) then fails with
// EFBIG, a failure the run reports, instead of ending the process.
void IgnoreFileSizeSignal() {
  // The static makes this happen once, however many writers are opened; the setting holds for the
  // whole process.
  static const bool ignored = [] { return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
}

bool StatPath(std::u16string_view path, struct stat& st) {
  // Follows links, so a link to a file answers as that file and a dangling one fails. On failure
  // errno is left for the caller.
  return ::stat(NativePath(path).c_str(), &st) == 0;
}

// Owns one descriptor and closes it when the scope ends, also when an Error is thrown. That close
// ignores its result, so code that must know whether the data arrived calls Release and closes the
// descriptor itself.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The kernel copies (copy_file_range: no trip through our memory, and a
// shared extent where the file system offers it); plain reads and writes
// where it cannot. Each piece is a step of the test hook.
void CopyContent(int in, int out, off_t left, std::u16string_view from, std::u16string_view to) {
  while (left > 0) {
    CheckStep(u"write", to, ENOSPC);
    // With null offsets the kernel moves both descriptors' own positions, so the plain copy below
    // can take over exactly where this one stopped.
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(left), 0);
    if (n > 0) {
      // The kernel may copy less than asked: with 10 left and 4 copied, the next round asks for 6
      // and counts as another step.
      left -= n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // These four codes mean that this pair of files cannot be copied this way, so the plain copy
    // takes over. Other codes are real failures. A result of 0 also goes on to the plain reads,
    // which find the end themselves.
    if (n < 0 && errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
      RaiseSystemError(errno, to);
    }
    std::vector<char> buffer(1 << 20);
    for (ssize_t r; (r = ::read(in, buffer.data(), buffer.size())) != 0;) {
      if (r < 0) {
        if (errno == EINTR) continue;
        RaiseSystemError(errno, from);
      }
      // One step for each block read, even when the block takes several writes.
      CheckStep(u"write", to, ENOSPC);
      for (ssize_t done = 0; done < r;) {
        const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(r - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          RaiseSystemError(errno, to);
        }
        done += w;
      }
    }
    // The plain copy reads to the file's end and does not update `left`, so the outer loop must be
    // left here.
    return;
  }
}

}  // namespace

// A copy that fails once it has created or emptied `to` removes it: no
// fragment stays to fill the disk or pass for the file.
void CopyOneFile(std::u16string_view from, std::u16string_view to, bool overwrite) {
  IgnoreFileSizeSignal();
  // The source is opened before the target is touched, so a missing or unreadable source leaves an
  // existing target whole.
  Fd in(::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) RaiseSystemError(errno, from);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) RaiseSystemError(errno, from);
  CheckStep(u"create", to, ENOSPC);
  // O_EXCL lets the system check and create in one operation; a separate check would leave a gap
  // in which another process could take the name.
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  // The source's mode applies only to a file created here, and the umask narrows it further; an
  // existing target keeps its own.
  Fd out(::open(NativePath(to).c_str(), flags, st.st_mode & 0777));
  // Raised outside the try block: when the target could not be opened it may be someone's existing
  // file, which must not be removed.
  if (out.get() < 0) RaiseSystemError(errno, to);
  // FileStepAborted is no std::exception and passes the handler, so the fragment stays behind as
  // it would after a real kill.
  try {
    CopyContent(in.get(), out.get(), st.st_size, from, to);
    // Some file systems report a failed write only at close. Release comes first, so the handler
    // gets -1 from its own Release and no descriptor is closed twice.
    if (::close(out.Release()) != 0) RaiseSystemError(errno, to);
  } catch (const std::exception&) {
    ::close(out.Release());
    ::unlink(NativePath(to).c_str());
    throw;
  }
}

// Lets the shared code raise this failure without knowing the platform's error codes.
[[noreturn]] void RaiseNotFound(std::u16string_view path) { RaiseSystemError(ENOENT, path); }


std::string NativePath(std::u16string_view path) {
  std::string native = ToUtf8(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

bool OrdinaryFileExists(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && StatPath(path, st) && S_ISREG(st.st_mode);
}

bool PathExists(std::u16string_view path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as a taken name.
  return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0;
}

bool FolderExists(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && StatPath(path, st) && S_ISDIR(st.st_mode);
}

void CreateFolder(std::u16string_view path) {
  CheckStep(u"create folder", path, ENOSPC);
  // The umask takes its bits from 0777.
  if (::mkdir(NativePath(path).c_str(), 0777) != 0) RaiseSystemError(errno, path);
}

void RemoveFolder(std::u16string_view path) {
  CheckStep(u"remove folder", path, EACCES);
  // POSIX allows either code for a folder that is not empty; mapping one to the other gives the
  // user a single text.
  if (::rmdir(NativePath(path).c_str()) != 0) RaiseSystemError(errno == EEXIST ? ENOTEMPTY : errno, path);
}

void RenameFile(std::u16string_view from, std::u16string_view to) {
  // The names are compared as text. Renaming a missing file to itself must still fail, and no step
  // is counted because nothing changes.
  if (from == to) {
    if (!PathExists(from)) RaiseSystemError(ENOENT, from);
    return;
  }
  CheckStep(u"rename", from, EACCES);
  // A plain rename would silently replace the target; with the flag the system refuses in the same
  // operation.
  if (::renameat2(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(to).c_str(),
                  RENAME_NOREPLACE) != 0) {
    // A taken name is a fault of the new path; other failures are reported with the old one.
    RaiseSystemError(errno, errno == EEXIST ? to : from);
  }
}

bool RenameOnSameFileSystem(std::u16string_view from, std::u16string_view to) {
  CheckStep(u"rename", from, EACCES);
  if (::renameat2(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(to).c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // The two names lie on different file systems and nothing has changed, so the caller may choose
  // to copy instead.
  if (errno == EXDEV) return false;
  RaiseSystemError(errno, errno == EEXIST ? to : from);
}

void RemoveFileOrMoveAside(std::u16string_view path, std::u16string_view /*aside_base*/) { RemoveFile(path); }

void HandOnPermissions(std::u16string_view from, std::u16string_view to) {
  struct stat source {};
  // A missing source, a link or a folder ends the call before any step is counted.
  if (::lstat(NativePath(from).c_str(), &source) != 0 || !S_ISREG(source.st_mode)) return;
  CheckStep(u"set mode", to, EACCES);
  // Changing the mode through a descriptor opened with O_NOFOLLOW keeps it off the target of a
  // link that stands at `to`.
  Fd file(::open(NativePath(to).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) RaiseSystemError(errno, to);
  if (::fchmod(file.get(), source.st_mode & 07777) != 0) RaiseSystemError(errno, to);
}

void SyncFolder(std::u16string_view path) {
  CheckStep(u"sync", path, EIO);
  Fd folder(::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) RaiseSystemError(errno, path);
  if (::fsync(folder.get()) != 0) RaiseSystemError(errno, path);
}

void RemoveFile(std::u16string_view path) {
  CheckStep(u"remove", path, EACCES);
  struct stat st {};
  // What unlink reports for a folder differs between systems, so the folder is recognised first.
  // lstat is used so that a link to a folder can be removed like a file.
  if (::lstat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    RaiseSystemError(EISDIR, path);
  }
  if (::unlink(NativePath(path).c_str()) != 0) RaiseSystemError(errno, path);
}

void DeleteFolder(std::u16string_view path) {
  // remove_all treats a missing path as success, so absence must be found beforehand.
  if (!FolderExists(path)) RaiseSystemError(ENOENT, path);
  // The whole tree counts as one step, whatever it holds.
  CheckStep(u"remove folder", path, EACCES);
  std::error_code ec;
  fs::remove_all(NativePath(path), ec);
  if (ec) RaiseSystemError(ec.value(), path);
}

std::uint64_t FileSize(std::u16string_view path) {
  struct stat st {};
  if (!StatPath(path, st)) RaiseSystemError(errno, path);
  return static_cast<std::uint64_t>(st.st_size);
}

std::vector<FolderItem> ListFolder(std::u16string_view path, Links links, std::vector<std::u16string>* left_out) {
  const bool follow = links == Links::kFollow;
  // O_NOFOLLOW concerns the last part of the path only; links in the folders above it are still
  // followed.
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) RaiseSystemError(errno, path);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    // On failure the descriptor still belongs to this function; after success the DIR owns it and
    // closedir closes it.
    const int error_number = errno;
    ::close(fd);
    RaiseSystemError(error_number, path);
  }
  std::vector<FolderItem> items;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Vanished, or a dangling link; without following, every link.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0 ||
        (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
      if (left_out) left_out->push_back(FromUtf8(name));
      continue;
    }
    items.push_back({FromUtf8(name), S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(dir);
  // Names compare by UTF-16 unit, so the order does not depend on the locale, and "B" comes before
  // "a".
  std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return a.name < b.name;
  });
  return items;
}

namespace {

// Writes every byte, through short writes and interruptions.
void WriteAllTo(int fd, const std::uint8_t* data, std::size_t size, std::u16string_view path) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno, path);
    }
    // A short write moves on by what was taken: 10 bytes with 4 written leave 6, starting at the
    // fifth.
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

FileWriter::FileWriter(std::u16string_view path, WriteMode mode) : path_(path) {
  IgnoreFileSizeSignal();
  CheckStep(u"create", path, ENOSPC);
  // With O_APPEND the system places each write at the file's current end; O_TRUNC empties an
  // existing file at once, before the first write.
  const int how = mode == WriteMode::kAppend ? O_APPEND : O_TRUNC;
  handle_ = ::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC, 0666);
  if (handle_ < 0) RaiseSystemError(errno, path);
}

FileWriter::~FileWriter() {
  // A failure to close is lost here, since a destructor cannot report it; callers who need to know
  // use Close first.
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void FileWriter::Write(const std::uint8_t* data, std::size_t size) {
  CheckStep(u"write", path_, ENOSPC);
  // One call is one step, however many system writes it takes.
  WriteAllTo(static_cast<int>(handle_), data, size, path_);
}

void FileWriter::CutTo(std::uint64_t size) {
  CheckStep(u"cut", path_, EACCES);
  const int fd = static_cast<int>(handle_);
  // ftruncate leaves the write position alone. Cut from 100 to 40 bytes without the seek, a
  // kReplace writer would go on at 100 and leave zeros from 40 to 99. A size past the end would
  // lengthen the file with zeros.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::lseek(fd, static_cast<off_t>(size), SEEK_SET) < 0) {
    RaiseSystemError(errno, path_);
  }
}

void FileWriter::Sync() {
  CheckStep(u"sync", path_, ENOSPC);
  if (::fsync(static_cast<int>(handle_)) != 0) RaiseSystemError(errno, path_);
}

void FileWriter::Close() {
  // The handle is given up before the close, so a second Close or the destructor does nothing,
  // even after a failure.
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  if (fd >= 0 && ::close(fd) != 0) RaiseSystemError(errno, path_);
}

void MoveFileOver(std::u16string_view from, std::u16string_view to) {
  CheckStep(u"move", from, EACCES);
  struct stat target {};
  // lstat makes a link at `to` fail this test, so the mode of the file it leads to is never taken
  // over.
  if (::lstat(NativePath(to).c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    // Set before the rename, so the file never shows up with the wrong mode.
    Fd moved(::open(NativePath(from).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (moved.get() < 0) RaiseSystemError(errno, from);
    // The mask includes the set-ID and sticky bits. If the rename then fails, the source already
    // carries the new mode.
    if (::fchmod(moved.get(), target.st_mode & 07777) != 0) RaiseSystemError(errno, from);
  }
  // Within one file system the name switches from the old file to the new one in a single
  // operation, and a link at `to` is itself replaced.
  if (::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0) return;
  if (errno != EXDEV) RaiseSystemError(errno, errno == ENOENT ? from : to);
  // The copy opens the target: a link there goes first, not written through.
  if (IsLink(to)) RemoveFile(to);
  CopyOneFile(from, to, true);
  // Reached only when the copy was written and closed without error, so at every moment one
  // complete file exists.
  RemoveFile(from);
}

bool IsLink(std::u16string_view path) {
  struct stat st {};
  return !path.empty() && ::lstat(NativePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::optional<std::u16string> RealPath(std::u16string_view path) {
  // An empty path ends up as the current folder: its lookup fails, and the loop below falls back
  // to ".".
  std::string existing = NativePath(path);
  while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
  // The parts that do not exist yet, taken off from the end.
  std::vector<std::string> missing;
  // lstat finds a dangling link as an existing name, so the loop stops there and realpath refuses
  // it. With only /a present, /a/new/x collects x, then new, and stops at /a.
  for (struct stat st {}; ::lstat(existing.c_str(), &st) != 0;) {
    // Only absence allows a part to be taken off; a link loop or a refused folder leaves the real
    // place unknown.
    if (errno != ENOENT) return std::nullopt;
    const auto slash = existing.find_last_of('/');
    const std::string part = slash == std::string::npos ? existing : existing.substr(slash + 1);
    if (part == "..") return std::nullopt;  // cannot be taken without the folder it leaves
    if (!part.empty() && part != ".") missing.push_back(part);
    // A relative path ends at "." and an absolute one at "/". Both are expected to exist, which
    // ends the loop.
    existing = slash == std::string::npos ? "." : slash == 0 ? "/" : existing.substr(0, slash);
  }
  // realpath allocates its result with malloc, so free has to release it.
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(existing.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  std::string result = real.get();
  // The parts were collected from the end, so walking backwards restores their order.
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    // The root already ends in a slash; another would give "//new".
    if (result.back() != '/') result += '/';
    result += *part;
  }
  return CorePath(result);
}

bool RealParentLiesIn(std::u16string_view path, std::u16string_view folder) {
  while (path.size() > 1 && path.back() == u'\\') path.remove_suffix(1);
  const auto slash = path.find_last_of(u'\\');
  // "a" gives ".", "\a" gives "\" and "\opt\app\a" gives "\opt\app". Only the parent is resolved,
  // so a link at `path` itself does not matter.
  const std::u16string_view parent =
      slash == std::u16string_view::npos ? std::u16string_view(u".") : path.substr(0, slash == 0 ? 1 : slash);
  const auto real_parent = RealPath(parent);
  const auto real_folder = RealPath(folder);
  // A path that cannot be resolved counts as outside.
  return real_parent && real_folder && RealPathLiesIn(*real_parent, *real_folder);
}

bool RealPathLiesIn(std::u16string_view real, std::u16string_view real_folder) {
  if (real_folder.empty()) return false;
  if (real == real_folder) return true;
  // The prefix must end at a separator: "\app2" begins with "\app", but the next character is 2,
  // so it is not inside. The root is its own separator, hence the separate test.
  return real.size() > real_folder.size() && real.substr(0, real_folder.size()) == real_folder &&
         (real_folder.back() == u'\\' || real[real_folder.size()] == u'\\');
}

std::optional<std::uint64_t> SizeOfOpenedFile(std::u16string_view path) {
  Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  // A folder can be opened for reading too, so its type is checked.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// Blocks of at most `capacity` bytes from `offset` on, `length` bytes in
// all or up to the file's end, each handed to `consume`.
void ReadBlocksAt(int fd, std::uint64_t offset, std::uint64_t length, std::size_t capacity,
                  const std::function<void(const std::uint8_t*, std::size_t)>& consume, std::u16string_view path) {
  // The capacity must be at least 1: with 0 the loop would want nothing, get nothing and never
  // end. Both callers see to that.
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[capacity]);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length));
    std::size_t filled = 0;
    // Repeats short reads until the block is full, so `consume` sees a smaller block only at the
    // end.
    while (filled < want) {
      // pread takes its own offset and leaves the descriptor's position alone.
      const ssize_t n = ::pread(fd, block.get() + filled, want - filled, static_cast<off_t>(offset + filled));
      if (n < 0) {
        if (errno == EINTR) continue;
        RaiseSystemError(errno, path);
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (filled > 0) consume(block.get(), filled);
    // A block that is not full means the file has ended. Ten bytes with a capacity of 4 arrive as
    // 4, 4 and 2, and the 2 stops the loop.
    if (filled < want) return;
    offset += filled;
    length -= filled;
  }
}

}  // namespace

// The size only shapes the buffer. A file of 100 bytes with a large block size gets a capacity of
// 101; the one block comes back with 100, which shows the end without another round.
void ReadFileInBlocks(std::u16string_view path, std::size_t block_size,
                      const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
  Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) RaiseSystemError(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(errno, path);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // No bigger than the file (plus one byte to see its end), and not zeroed:
  // small files are the common case and the read fills what is used.
  const std::size_t capacity =
      std::max<std::size_t>(1, std::min<std::uint64_t>(block_size, static_cast<std::uint64_t>(st.st_size) + 1));
  // To the end, however far the file has grown meanwhile.
  ReadBlocksAt(fd.get(), 0, UINT64_MAX, capacity, consume, path);
}

void ReadFilePartInBlocks(std::u16string_view path, std::uint64_t offset, std::uint64_t length,
                          std::size_t block_size, const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
  Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) RaiseSystemError(errno, path);
  ::posix_fadvise(fd.get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
  // An offset at or past the end, or a length of 0, hands nothing to `consume` and is no error.
  ReadBlocksAt(fd.get(), offset, length, std::max<std::size_t>(1, std::min<std::uint64_t>(block_size, length)),
               consume, path);
}

std::vector<std::uint8_t> ReadFileBytes(std::u16string_view path) {
  Fd fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) RaiseSystemError(errno, path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) RaiseSystemError(errno, path);
  if (S_ISDIR(st.st_mode)) RaiseSystemError(EISDIR, path);
  std::vector<std::uint8_t> bytes;
  // Only saves reallocations: the loop reads to the actual end, so a file that grew or shrank is
  // still read whole.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError(errno, path);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void WriteNewOwnerOnlyFile(std::u16string_view path, std::span<const std::uint8_t> bytes) {
  IgnoreFileSizeSignal();
  CheckStep(u"create", path, ENOSPC);
  // The mode is given at creation, so the file is never readable by others, not even briefly.
  // O_EXCL also refuses a link at this name.
  Fd fd(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  // Outside the try block, so that a file which already exists is not removed.
  if (fd.get() < 0) RaiseSystemError(errno, path);
  try {
    WriteAllTo(fd.get(), bytes.data(), bytes.size(), path);
    // After a failed fsync the close is skipped and the Fd closes the descriptor when the scope
    // ends.
    if (::fsync(fd.get()) != 0 || ::close(fd.Release()) != 0) RaiseSystemError(errno, path);
  } catch (...) {
    ::unlink(NativePath(path).c_str());
    throw;
  }
}

void WriteFileBytes(std::u16string_view path, const std::uint8_t* data, std::size_t size) {
  IgnoreFileSizeSignal();
  CheckStep(u"write", path, ENOSPC);
  // The old content is gone from here on, and a later failure leaves a partial file;
  // ReplaceFileContent is the call that avoids this.
  Fd fd(::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) RaiseSystemError(errno, path);
  WriteAllTo(fd.get(), data, size, path);
  if (::close(fd.Release()) != 0) RaiseSystemError(errno, path);
}

void ReplaceFileContent(std::u16string_view path, std::span<const std::uint8_t> bytes) {
  IgnoreFileSizeSignal();
  // The same folder means the same file system, which the rename below needs.
  const std::u16string temporary = std::u16string(path) + u".new~";
  CheckStep(u"write", temporary, ENOSPC);
  // Not through a link a stale temporary name might have become.
  Fd fd(::open(NativePath(temporary).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (fd.get() < 0) RaiseSystemError(errno, temporary);
  // Only Error removes the temporary file; FileStepAborted leaves it there, as a killed process
  // would.
  try {
    WriteAllTo(fd.get(), bytes.data(), bytes.size(), temporary);
    CheckStep(u"sync", temporary, EIO);
    // The content must be on the disk before the rename, or a crash could leave the final name on
    // an empty or partial file.
    if (::fsync(fd.get()) != 0 || ::close(fd.Release()) != 0) RaiseSystemError(errno, temporary);
    CheckStep(u"rename", path, EACCES);
    if (::rename(NativePath(temporary).c_str(), NativePath(path).c_str()) != 0) RaiseSystemError(errno, path);
  } catch (const Error&) {
    ::unlink(NativePath(temporary).c_str());
    throw;
  }
  // The rename itself reaches the disk only with its folder.
  const std::size_t separator = path.find_last_of(u"\\/");
  // A bare name has no separator and lies in the current folder, so that one is synced.
  SyncFolder(separator == std::u16string_view::npos ? std::u16string_view(u".") : path.substr(0, separator));
}

}  // namespace update
