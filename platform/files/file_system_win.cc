// File-system calls on Windows, with the wide Win32 functions. Every path
// reaches the system in its long form (\\?\C:\..., \\?\UNC\server\share\...),
// so no length limit applies below the system's own.
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/errors/error.h"
#include "platform/errors/failure.h"
#include "platform/files/file_system.h"
#include "platform/files/file_system_steps.h"
#include "platform/files/long_path_win.h"
#include "platform/crypto/system_random.h"
#include "platform/text/utf.h"

namespace update {
namespace {

// The path as the user knows it on this system.
[[noreturn]] void RaiseSystemError(DWORD code, std::u16string_view path) {
  throw Error(DescribeSystemCode(static_cast<long>(code)) + u": " + FromUtf8(NativePath(path)),
              KindOfSystemCode(static_cast<long>(code)), static_cast<long>(code));
}

// The test hook's failure of a step: what the system gives for a full disk
// where data is written, for a refusal where names change.
void CheckStep(std::u16string_view kind, std::u16string_view path, DWORD code) {
  if (FailFileStep(kind, path)) RaiseSystemError(code, path);
}

// A failure the system reports with a code of a wider kind.
[[noreturn]] void RaiseKind(FailureKind kind, DWORD code, std::u16string_view path) {
  throw Error(DescribeFailure(kind) + u": " + FromUtf8(NativePath(path)), kind, static_cast<long>(code));
}

std::wstring ToWide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string FromWide(std::wstring_view text) { return std::u16string(text.begin(), text.end()); }

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

// The full path (relative parts, "." and ".." taken as Windows takes them,
// lexically), without the long-path prefix.
std::wstring FullPath(std::u16string_view path) {
  std::wstring wide = ToWide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.starts_with(kLongPrefix) || wide.starts_with(L"\\\\.\\")) return wide;
  std::wstring full(std::max<std::size_t>(wide.size() + 64, MAX_PATH), L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return wide;  // the system call that follows reports it
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// The path as the user writes it, from a long form the system gave.
std::u16string ShortForm(std::wstring_view path) {
  if (path.starts_with(kLongUncPrefix)) return u"\\\\" + FromWide(path.substr(kLongUncPrefix.size()));
  if (path.starts_with(kLongPrefix)) return FromWide(path.substr(kLongPrefix.size()));
  return FromWide(path);
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle for reading attributes only: it conflicts with no other opener.
// Follows links unless told not to.
Handle OpenForAttributes(std::u16string_view path, bool follow) {
  return Handle(::CreateFileW(LongPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

// The attributes of the name itself (a link's own), as the directory
// search sees them.
std::optional<DWORD> OwnAttributes(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(LongPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return attributes;
}

// A link is a reparse point that stands for another name (symbolic link,
// junction, mount point); other reparse points (cloud placeholders,
// deduplicated files) are the files they hold.
bool IsLinkTag(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

std::optional<DWORD> ReparseTag(std::u16string_view path) {
  const Handle handle = OpenForAttributes(path, false);
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!handle.valid() || !::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  if (!(info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  return info.ReparseTag;
}

struct Target {
  DWORD attributes = 0;
  std::uint64_t size = 0;
};

// What the path leads to, links followed; nothing when it cannot be reached.
std::optional<Target> FollowedTarget(std::u16string_view path) {
  const Handle handle = OpenForAttributes(path, true);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return Target{info.dwFileAttributes, (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow};
}

// Attributes and size, links followed, with the cheap call where the name
// is no reparse point.
std::optional<Target> Stat(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(LongPath(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FollowedTarget(path);
  return Target{data.dwFileAttributes, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow};
}

bool IsFolderAttribute(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Opening a folder as a file is refused with "access denied": say what it is.
[[noreturn]] void RaiseOpenError(DWORD code, std::u16string_view path) {
  if (code == ERROR_ACCESS_DENIED && FolderExists(path)) RaiseKind(FailureKind::kIsAFolder, code, path);
  RaiseSystemError(code, path);
}

Handle OpenForReading(std::u16string_view path) {
  // Readers let others read, write, rename and delete, as on POSIX.
  Handle handle(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) RaiseOpenError(::GetLastError(), path);
  return handle;
}

// Created or emptied (or, appending, continued at its end). OPEN_ALWAYS and
// then truncating: CREATE_ALWAYS is refused on an existing hidden or system
// file.
Handle OpenForWriting(std::u16string_view path, bool fail_if_exists, bool append = false) {
  CheckStep(u"create", path, ERROR_DISK_FULL);
  Handle handle(::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              fail_if_exists ? CREATE_NEW : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) RaiseOpenError(::GetLastError(), path);
  if (append) {
    if (!::SetFilePointerEx(handle.get(), LARGE_INTEGER{}, nullptr, FILE_END)) {
      RaiseSystemError(::GetLastError(), path);
    }
  } else if (!fail_if_exists && !::SetEndOfFile(handle.get())) {
    RaiseSystemError(::GetLastError(), path);
  }
  return handle;
}

void WriteAll(HANDLE handle, const std::uint8_t* data, std::size_t size, std::u16string_view path) {
  CheckStep(u"write", path, ERROR_DISK_FULL);
  while (size > 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, data, piece, &written, nullptr)) RaiseSystemError(::GetLastError(), path);
    data += written;
    size -= written;
  }
}

// Fills as much of the buffer as the file still holds; fewer bytes only at
// its end.
std::size_t ReadFull(HANDLE handle, std::uint8_t* buffer, std::size_t capacity, std::u16string_view path) {
  std::size_t filled = 0;
  while (filled < capacity) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(capacity - filled, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(handle, buffer + filled, piece, &read, nullptr)) RaiseSystemError(::GetLastError(), path);
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

void CloseChecked(Handle& handle, std::u16string_view path) {
  if (!::CloseHandle(handle.Release())) RaiseSystemError(::GetLastError(), path);
}

}  // namespace

// A copy that fails once it has created or emptied `to` removes it: no
// fragment stays to fill the disk or pass for the file.
void CopyOneFile(std::u16string_view from, std::u16string_view to, bool overwrite) {
  const Handle in = OpenForReading(from);
  Handle out = OpenForWriting(to, !overwrite);
  try {
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[1 << 20]);
    for (;;) {
      const std::size_t n = ReadFull(in.get(), buffer.get(), 1 << 20, from);
      WriteAll(out.get(), buffer.get(), n, to);
      if (n < (1 << 20)) break;
    }
    CloseChecked(out, to);
  } catch (const std::exception&) {
    if (out.valid()) ::CloseHandle(out.Release());
    ::DeleteFileW(LongPath(to).c_str());
    throw;
  }
}

[[noreturn]] void RaiseNotFound(std::u16string_view path) { RaiseSystemError(ERROR_PATH_NOT_FOUND, path); }

namespace {

// Removes a file, or a link of any kind without touching what it leads to.
bool RemoveName(const std::wstring& long_path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(long_path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
  }
  return IsFolderAttribute(attributes) ? ::RemoveDirectoryW(long_path.c_str()) : ::DeleteFileW(long_path.c_str());
}

// Everything below a folder, never entering a link; the first failure is kept.
DWORD RemoveTree(const std::wstring& long_folder) {
  DWORD failure = ERROR_SUCCESS;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((long_folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError();
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = long_folder + L"\\" + found.cFileName;
    const DWORD attributes = found.dwFileAttributes;
    if (IsFolderAttribute(attributes) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      const DWORD inner = RemoveTree(child);
      if (inner != ERROR_SUCCESS && failure == ERROR_SUCCESS) failure = inner;
    }
    if (!RemoveName(child, attributes) && failure == ERROR_SUCCESS) failure = ::GetLastError();
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return failure;
}

std::u16string HexOf(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return FromUtf8(text);
}

// A free name beside `path` for a file moved aside: <name>.old~<random hex>.
std::u16string AsideName(std::u16string_view path) {
  std::uint64_t random = 0;
  std::array<std::uint8_t, 8> bytes{};
  if (FillRandomBytes(bytes)) {
    for (std::uint8_t b : bytes) random = (random << 8) | b;
  } else {
    random = (std::uint64_t{::GetCurrentProcessId()} << 32) ^ ::GetTickCount64();
  }
  return std::u16string(path) + u".old~" + HexOf(random);
}

}  // namespace

std::wstring LongPath(std::u16string_view path) {
  std::wstring full = FullPath(path);
  if (full.starts_with(kLongPrefix) || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kLongUncPrefix) + full.substr(2);
  return std::wstring(kLongPrefix) + full;
}

std::string NativePath(std::u16string_view path) {
  std::string native = ToUtf8(path);
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

// What the directory search lists as a file: hidden and system files are
// not among them.
bool OrdinaryFileExists(std::u16string_view path) {
  const auto own = OwnAttributes(path);
  if (!own || IsFolderAttribute(*own) || (*own & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) return false;
  if (!(*own & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  const auto target = FollowedTarget(path);
  return target && !IsFolderAttribute(target->attributes);
}

bool PathExists(std::u16string_view path) { return OwnAttributes(path).has_value(); }

bool FolderExists(std::u16string_view path) {
  const auto target = Stat(path);
  return target && IsFolderAttribute(target->attributes);
}

void CreateFolder(std::u16string_view path) {
  CheckStep(u"create folder", path, ERROR_DISK_FULL);
  if (!::CreateDirectoryW(LongPath(path).c_str(), nullptr)) RaiseSystemError(::GetLastError(), path);
}

void RemoveFolder(std::u16string_view path) {
  CheckStep(u"remove folder", path, ERROR_ACCESS_DENIED);
  if (!::RemoveDirectoryW(LongPath(path).c_str())) RaiseSystemError(::GetLastError(), path);
}

void RenameFile(std::u16string_view from, std::u16string_view to) {
  if (from == to) {
    if (!PathExists(from)) RaiseSystemError(ERROR_FILE_NOT_FOUND, from);
    return;
  }
  CheckStep(u"rename", from, ERROR_ACCESS_DENIED);
  if (!::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), 0)) {
    const DWORD code = ::GetLastError();
    RaiseSystemError(code, code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? to : from);
  }
}

bool RenameOnSameFileSystem(std::u16string_view from, std::u16string_view to) {
  CheckStep(u"rename", from, ERROR_ACCESS_DENIED);
  if (::MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), 0)) return true;
  const DWORD code = ::GetLastError();
  if (code == ERROR_NOT_SAME_DEVICE) return false;
  RaiseSystemError(code, code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS ? to : from);
}

void RemoveFileOrMoveAside(std::u16string_view path, std::u16string_view aside_base) {
  CheckStep(u"remove", path, ERROR_ACCESS_DENIED);
  const auto own = OwnAttributes(path);
  if (!own) RaiseSystemError(::GetLastError(), path);
  const std::wstring long_path = LongPath(path);
  if (RemoveName(long_path, *own)) return;
  const DWORD code = ::GetLastError();
  // A running program is refused with "access denied", a file another
  // program holds with a sharing violation; both can still be renamed.
  if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
      !::MoveFileExW(long_path.c_str(), LongPath(AsideName(aside_base)).c_str(), 0)) {
    RaiseSystemError(code, path);
  }
}

// Windows has no modes to hand on; still a step, as on POSIX.
void HandOnPermissions(std::u16string_view /*from*/, std::u16string_view to) {
  CheckStep(u"set mode", to, ERROR_ACCESS_DENIED);
}

void SyncFolder(std::u16string_view /*path*/) {}

void RemoveFile(std::u16string_view path) {
  CheckStep(u"remove", path, ERROR_ACCESS_DENIED);
  const auto own = OwnAttributes(path);
  if (!own) RaiseSystemError(::GetLastError(), path);
  // A linked folder is a name like a file's: it goes, what it leads to stays.
  if (IsFolderAttribute(*own) && !(*own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    RaiseKind(FailureKind::kIsAFolder, ERROR_ACCESS_DENIED, path);
  }
  const std::wstring long_path = LongPath(path);
  if (!(IsFolderAttribute(*own) ? ::RemoveDirectoryW(long_path.c_str()) : ::DeleteFileW(long_path.c_str()))) {
    RaiseSystemError(::GetLastError(), path);
  }
}

void DeleteFolder(std::u16string_view path) {
  if (!FolderExists(path)) RaiseSystemError(ERROR_PATH_NOT_FOUND, path);
  CheckStep(u"remove folder", path, ERROR_ACCESS_DENIED);
  const std::wstring long_path = LongPath(path);
  const DWORD own = *OwnAttributes(path);
  // A folder that is a link goes as a name; its target's content stays.
  if (!(own & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const DWORD failure = RemoveTree(long_path);
    if (failure != ERROR_SUCCESS) RaiseSystemError(failure, path);
  }
  if (!RemoveName(long_path, own)) RaiseSystemError(::GetLastError(), path);
}

std::uint64_t FileSize(std::u16string_view path) {
  const auto target = Stat(path);
  if (!target) RaiseSystemError(path.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError(), path);
  return target->size;
}

std::vector<FolderItem> ListFolder(std::u16string_view path, Links links, std::vector<std::u16string>* left_out) {
  const bool follow = links == Links::kFollow;
  if (!follow) {
    const auto tag = ReparseTag(path);
    // Like opening without following on POSIX, which fails with ELOOP.
    if (tag && IsLinkTag(*tag)) RaiseSystemError(ERROR_CANT_RESOLVE_FILENAME, path);
  }
  const std::wstring long_path = LongPath(path);
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW((long_path + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A file where a folder is expected: said as on POSIX.
    const auto own = OwnAttributes(path);
    RaiseSystemError(own && !IsFolderAttribute(*own) ? ERROR_DIRECTORY : code, path);
  }
  std::vector<FolderItem> items;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DWORD attributes = found.dwFileAttributes;
    std::uint64_t size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(found.dwReserved0)) {
      // A dangling link is left out.
      const auto target = follow ? FollowedTarget(JoinPath(path, FromWide(name))) : std::nullopt;
      if (!target) {
        if (left_out) left_out->push_back(FromWide(name));
        continue;
      }
      attributes = target->attributes;
      size = target->size;
    }
    items.push_back({FromWide(name), IsFolderAttribute(attributes), IsFolderAttribute(attributes) ? 0 : size});
  } while (::FindNextFileW(search, &found));
  const DWORD end = ::GetLastError();
  ::FindClose(search);
  if (end != ERROR_NO_MORE_FILES) RaiseSystemError(end, path);
  std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return a.name < b.name;
  });
  return items;
}

FileWriter::FileWriter(std::u16string_view path, WriteMode mode) : path_(path) {
  handle_ = reinterpret_cast<std::intptr_t>(OpenForWriting(path, false, mode == WriteMode::kAppend).Release());
}

FileWriter::~FileWriter() {
  if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void FileWriter::Write(const std::uint8_t* data, std::size_t size) {
  WriteAll(reinterpret_cast<HANDLE>(handle_), data, size, path_);
}

void FileWriter::CutTo(std::uint64_t size) {
  CheckStep(u"cut", path_, ERROR_ACCESS_DENIED);
  const HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle)) {
    RaiseSystemError(::GetLastError(), path_);
  }
}

void FileWriter::Sync() {
  CheckStep(u"sync", path_, ERROR_DISK_FULL);
  if (!::FlushFileBuffers(reinterpret_cast<HANDLE>(handle_))) RaiseSystemError(::GetLastError(), path_);
}

void FileWriter::Close() {
  const HANDLE handle = reinterpret_cast<HANDLE>(std::exchange(handle_, -1));
  if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle)) RaiseSystemError(::GetLastError(), path_);
}

// Windows has no mode bits to hand on. A running program cannot be replaced
// but can be renamed: it is moved aside to <name>.old~<hex> (removed when it
// no longer runs, here or at a later start) and the new file put in its place.
void MoveFileOver(std::u16string_view from, std::u16string_view to) {
  CheckStep(u"move", from, ERROR_ACCESS_DENIED);
  const std::wstring long_from = LongPath(from);
  const std::wstring long_to = LongPath(to);
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  // A rename does not replace a linked folder: the link goes first.
  if (IsLink(to)) RemoveFile(to);
  const bool was_there = OwnAttributes(to).has_value();
  if (::MoveFileExW(long_from.c_str(), long_to.c_str(), kFlags)) return;
  const DWORD code = ::GetLastError();
  // A copy to another volume that failed half way leaves no fragment.
  if (!was_there && PathExists(from) && PathExists(to)) ::DeleteFileW(long_to.c_str());
  const auto target = OwnAttributes(to);
  const bool in_use = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
  if (!in_use || !target || IsFolderAttribute(*target) || !PathExists(from)) {
    RaiseSystemError(code, code == ERROR_FILE_NOT_FOUND || !PathExists(from) ? from : to);
  }
  const std::u16string aside = AsideName(to);
  const std::wstring long_aside = LongPath(aside);
  if (!::MoveFileExW(long_to.c_str(), long_aside.c_str(), 0)) RaiseSystemError(::GetLastError(), to);
  if (!::MoveFileExW(long_from.c_str(), long_to.c_str(), kFlags)) {
    const DWORD failure = ::GetLastError();
    ::MoveFileExW(long_aside.c_str(), long_to.c_str(), 0);
    RaiseSystemError(failure, to);
  }
  // Goes now unless it still runs.
  RemoveName(long_aside, *target);
}

bool IsLink(std::u16string_view path) {
  if (path.empty()) return false;
  const auto tag = ReparseTag(path);
  return tag && IsLinkTag(*tag);
}

namespace {

// The length of the root of a full path: C:\ or \\server\share\ .
std::size_t RootLength(std::wstring_view full) {
  if (!full.starts_with(L"\\\\")) return std::min<std::size_t>(full.size(), 3);
  const auto server_end = full.find(L'\\', 2);
  if (server_end == std::wstring_view::npos) return full.size();
  const auto share_end = full.find(L'\\', server_end + 1);
  return share_end == std::wstring_view::npos ? full.size() : share_end + 1;
}

std::optional<std::wstring> FinalPath(HANDLE handle) {
  std::wstring real(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle, real.data(), static_cast<DWORD>(real.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    if (n < real.size()) {
      real.resize(n);
      return real;
    }
    real.resize(n + 1);
  }
}

// The system's final path of an existing path. Wine 8 gives none for paths
// beyond MAX_PATH (ERROR_MORE_DATA whatever the buffer): there the parent's
// is taken and the name added, as long as the name is no link.
std::optional<std::u16string> ResolvedPath(const std::wstring& existing, std::size_t root) {
  const Handle handle = OpenForAttributes(FromWide(existing), true);
  if (!handle.valid()) return std::nullopt;
  if (const auto real = FinalPath(handle.get())) return ShortForm(*real);
  const auto slash = existing.find_last_of(L'\\');
  if (::GetLastError() != ERROR_MORE_DATA || existing.size() <= root || slash == std::wstring::npos ||
      IsLink(FromWide(existing))) {
    return std::nullopt;
  }
  auto parent = ResolvedPath(existing.substr(0, std::max(slash, root)), root);
  if (!parent) return std::nullopt;
  if (parent->back() != u'\\') *parent += u'\\';
  return *parent + FromWide(std::wstring_view(existing).substr(slash + 1));
}

}  // namespace

// Windows takes "." and ".." by the text before any link is followed, so
// they go first; then the deepest existing ancestor is resolved by the system.
std::optional<std::u16string> RealPath(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  std::wstring existing = ToWide(ShortForm(FullPath(path)));
  const std::size_t root = RootLength(existing);
  const auto trim = [&] {
    while (existing.size() > root && existing.back() == L'\\') existing.pop_back();
  };
  trim();
  // The parts that do not exist yet, taken off from the end.
  std::vector<std::wstring> missing;
  while (::GetFileAttributesW(LongPath(FromWide(existing)).c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if ((code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) || existing.size() <= root) {
      return std::nullopt;
    }
    const auto slash = existing.find_last_of(L'\\');
    missing.push_back(existing.substr(slash + 1));
    existing.resize(std::max(slash, root));
    trim();
  }
  auto result = ResolvedPath(existing, root);
  if (!result) return std::nullopt;
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
    if (result->back() != u'\\') *result += u'\\';
    *result += FromWide(*part);
  }
  return result;
}

namespace {

// Letter case does not tell names apart on Windows.
bool SameName(std::u16string_view a, std::u16string_view b) {
  const std::wstring wide_a = ToWide(a);
  const std::wstring wide_b = ToWide(b);
  return ::CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                                static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

bool RealParentLiesIn(std::u16string_view path, std::u16string_view folder) {
  while (path.size() > 1 && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
  const auto slash = path.find_last_of(u"\\/");
  const std::u16string_view parent =
      slash == std::u16string_view::npos ? std::u16string_view(u".") : path.substr(0, slash == 0 ? 1 : slash);
  const auto real_parent = RealPath(parent);
  const auto real_folder = RealPath(folder);
  return real_parent && real_folder && RealPathLiesIn(*real_parent, *real_folder);
}

bool RealPathLiesIn(std::u16string_view real, std::u16string_view real_folder) {
  if (real_folder.empty()) return false;
  if (SameName(real, real_folder)) return true;
  return real.size() > real_folder.size() && SameName(real.substr(0, real_folder.size()), real_folder) &&
         (real_folder.back() == u'\\' || real[real_folder.size()] == u'\\');
}

std::optional<std::uint64_t> SizeOfOpenedFile(std::u16string_view path) {
  if (path.empty()) return std::nullopt;
  const Handle handle(::CreateFileW(LongPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
  LARGE_INTEGER size{};
  if (!handle.valid() || !::GetFileSizeEx(handle.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

namespace {

// Blocks of at most `capacity` bytes from where the handle stands, `length`
// bytes in all or up to the file's end, each handed to `consume`.
void ReadBlocks(HANDLE handle, std::uint64_t length, std::size_t capacity,
                const std::function<void(const std::uint8_t*, std::size_t)>& consume, std::u16string_view path) {
  const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[capacity]);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, length));
    const std::size_t filled = ReadFull(handle, block.get(), want, path);
    if (filled > 0) consume(block.get(), filled);
    if (filled < want) return;
    length -= filled;
  }
}

}  // namespace

void ReadFileInBlocks(std::u16string_view path, std::size_t block_size,
                      const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
  const Handle handle = OpenForReading(path);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) RaiseSystemError(::GetLastError(), path);
  // No bigger than the file (plus one byte to see its end), and not zeroed.
  const std::size_t capacity = std::max<std::size_t>(
      1, std::min<std::uint64_t>(block_size, static_cast<std::uint64_t>(size.QuadPart) + 1));
  // To the end, however far the file has grown meanwhile.
  ReadBlocks(handle.get(), UINT64_MAX, capacity, consume, path);
}

void ReadFilePartInBlocks(std::u16string_view path, std::uint64_t offset, std::uint64_t length,
                          std::size_t block_size, const std::function<void(const std::uint8_t*, std::size_t)>& consume) {
  const Handle handle = OpenForReading(path);
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle.get(), start, nullptr, FILE_BEGIN)) RaiseSystemError(::GetLastError(), path);
  ReadBlocks(handle.get(), length, std::max<std::size_t>(1, std::min<std::uint64_t>(block_size, length)), consume,
             path);
}

std::vector<std::uint8_t> ReadFileBytes(std::u16string_view path) {
  const Handle handle = OpenForReading(path);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle.get(), &size)) RaiseSystemError(::GetLastError(), path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
  bytes.resize(ReadFull(handle.get(), bytes.data(), bytes.size(), path));
  // Grown since it was measured.
  std::uint8_t buffer[64 * 1024];
  for (std::size_t n; (n = ReadFull(handle.get(), buffer, sizeof buffer, path)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

void WriteNewOwnerOnlyFile(std::u16string_view path, std::span<const std::uint8_t> bytes) {
  CheckStep(u"create", path, ERROR_DISK_FULL);
  // Protected (no inherited entries), full access for the owner alone.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    RaiseSystemError(::GetLastError(), path);
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  Handle handle(::CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD created = ::GetLastError();
  ::LocalFree(descriptor);
  if (!handle.valid()) RaiseOpenError(created, path);
  try {
    WriteAll(handle.get(), bytes.data(), bytes.size(), path);
    if (!::FlushFileBuffers(handle.get())) RaiseSystemError(::GetLastError(), path);
    CloseChecked(handle, path);
  } catch (...) {
    if (handle.valid()) ::CloseHandle(handle.Release());
    ::DeleteFileW(LongPath(path).c_str());
    throw;
  }
}

void WriteFileBytes(std::u16string_view path, const std::uint8_t* data, std::size_t size) {
  Handle handle = OpenForWriting(path, false);
  WriteAll(handle.get(), data, size, path);
  CloseChecked(handle, path);
}

void ReplaceFileContent(std::u16string_view path, std::span<const std::uint8_t> bytes) {
  const std::u16string temporary = std::u16string(path) + u".new~";
  CheckStep(u"write", temporary, ERROR_DISK_FULL);
  Handle handle(::CreateFileW(LongPath(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) RaiseOpenError(::GetLastError(), temporary);
  try {
    WriteAll(handle.get(), bytes.data(), bytes.size(), temporary);
    CheckStep(u"sync", temporary, ERROR_DISK_FULL);
    if (!::FlushFileBuffers(handle.get())) RaiseSystemError(::GetLastError(), temporary);
    CloseChecked(handle, temporary);
    CheckStep(u"rename", path, ERROR_ACCESS_DENIED);
    // Returns when the rename is on the disk; Wine takes the flag and
    // renames as its host does.
    if (!::MoveFileExW(LongPath(temporary).c_str(), LongPath(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      RaiseSystemError(::GetLastError(), path);
    }
  } catch (const Error&) {
    if (handle.valid()) ::CloseHandle(handle.Release());
    ::DeleteFileW(LongPath(temporary).c_str());
    throw;
  }
}

}  // namespace update
