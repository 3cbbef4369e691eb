#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

// Paths inside the core are texts with `\` between their parts, as the system
// writes them: /opt/app is held as \opt\app, C:\app as itself. These calls
// turn `\` into the native separator at the system call (on Windows `/` into
// `\`, and long paths reach the system in their \\?\ form). Failures raise
// Error with a description a user can read ("拒绝访问", "文件已存在",
// "路径未找到", ...), the same texts on both platforms.

// Native (UTF-8) form of a core path, and back.
[[nodiscard]] std::string NativePath(std::u16string_view path);
[[nodiscard]] std::u16string CorePath(std::string_view native);

// A regular file is at the path (a link to one counts): folders and special
// files do not. On Windows, as its directory search sees it, hidden and
// system files do not count either; POSIX has no such attribute, and a name
// starting with "." is an ordinary file on both.
[[nodiscard]] bool OrdinaryFileExists(std::u16string_view path);
// Anything (file, folder, link) carries this name.
[[nodiscard]] bool PathExists(std::u16string_view path);
[[nodiscard]] bool FolderExists(std::u16string_view path);

// Creates one folder; its parent must exist.
void CreateFolder(std::u16string_view path);
// Removes one empty folder; fails with "文件夹不为空" when it holds anything.
void RemoveFolder(std::u16string_view path);
// Renames a file; fails with "文件已存在" when the new name is taken. Renaming
// a file to its own name does nothing.
void RenameFile(std::u16string_view from, std::u16string_view to);
void RemoveFile(std::u16string_view path);
// RemoveFile for a file the caller can do without: a missing file, a folder
// or a refusal leaves things as they are, and nothing is raised.
void RemoveFileQuietly(std::u16string_view path);
// Renames a file or folder when `to` lies on the same file system (a step a
// kill cannot cut in two); false, with nothing changed, when it lies on
// another one. Fails with "文件已存在" when `to` is taken.
[[nodiscard]] bool RenameOnSameFileSystem(std::u16string_view from, std::u16string_view to);
// Removes a file. Where the system refuses because the file is in use (a
// running program on Windows, which can be renamed but not deleted), it is
// renamed to "<aside_base>.old~<16 hex digits>" instead, for a later start
// to remove. POSIX deletes files in use, so there this is RemoveFile.
void RemoveFileOrMoveAside(std::u16string_view path, std::u16string_view aside_base);
// Gives `to` the permission bits of the regular file `from` (nothing when
// `from` is no regular file). Windows has no modes: nothing there.
void HandOnPermissions(std::u16string_view from, std::u16string_view to);
// Makes the names in a folder (files created, renamed or removed in it)
// durable before returning: fsync of the folder on POSIX. NTFS journals
// its own metadata, and Windows flushes a folder only for a process with
// backup rights: nothing there.
void SyncFolder(std::u16string_view path);
// Deletes the folder with everything in it.
void DeleteFolder(std::u16string_view path);
// Copies everything below `from` into `to` (created as needed), replacing
// files of the same name when `overwrite`, else failing with "文件已存在".
void CopyFolder(std::u16string_view from, std::u16string_view to, bool overwrite);

// Size in bytes of a file; raises Error when it cannot be read.
[[nodiscard]] std::uint64_t FileSize(std::u16string_view path);

struct FolderItem {
  std::u16string name;
  bool is_folder = false;
  std::uint64_t size = 0;
};
enum class Links { kFollow, kDoNotFollow };
// The subfolders and files directly in a folder, each group sorted by name;
// hidden entries included, as the platform's enumeration gives them. With
// kDoNotFollow a link is neither a file nor a folder (left out), and a folder
// that is itself a link is not opened: a folder the updater owns may hold
// links that someone else placed there. `left_out`, when given, receives the
// names of what is there but is neither: a dangling link, a pipe, a socket,
// a device (and with kDoNotFollow every link).
[[nodiscard]] std::vector<FolderItem> ListFolder(std::u16string_view path, Links links = Links::kFollow,
                                                 std::vector<std::u16string>* left_out = nullptr);

// The name itself is a link (to anything, or dangling).
[[nodiscard]] bool IsLink(std::u16string_view path);
// The path with every link resolved, "." and ".." taken: the real path of its
// deepest existing ancestor, then the parts that do not exist yet. Nothing
// when a link on the way dangles or loops, or cannot be read.
[[nodiscard]] std::optional<std::u16string> RealPath(std::u16string_view path);
// The real folder that holds `path` (its parent, resolved) is `folder`'s real
// path or lies below it. False when either cannot be resolved. A write at
// `path` that passes this stays inside `folder`.
[[nodiscard]] bool RealParentLiesIn(std::u16string_view path, std::u16string_view folder);
// `real` is `real_folder` or lies below it, both as RealPath gives them
// (letter case ignored where the system ignores it). For callers that
// resolve a folder once and test many places against it.
[[nodiscard]] bool RealPathLiesIn(std::u16string_view real, std::u16string_view real_folder);

// Size of the file opened for reading; nothing when it cannot be opened.
[[nodiscard]] std::optional<std::uint64_t> SizeOfOpenedFile(std::u16string_view path);

// Reads a file from its start in blocks of at most `block_size` bytes, handing
// each to `consume`; only one block is held. Raises Error on failure.
void ReadFileInBlocks(std::u16string_view path, std::size_t block_size,
                      const std::function<void(const std::uint8_t*, std::size_t)>& consume);
// The same for `length` bytes from `offset` (fewer when the file ends
// first), so that parts of one file can be read at once.
void ReadFilePartInBlocks(std::u16string_view path, std::uint64_t offset, std::uint64_t length,
                          std::size_t block_size, const std::function<void(const std::uint8_t*, std::size_t)>& consume);

// Whole-file reads and writes, raising Error on failure.
[[nodiscard]] std::vector<std::uint8_t> ReadFileBytes(std::u16string_view path);
void WriteFileBytes(std::u16string_view path, const std::uint8_t* data, std::size_t size);
// Writes a file that must not exist yet ("文件已存在" when it does) and that
// only its owner may read or change: a secret such as a private key. What
// was written of it is removed when the write fails.
void WriteNewOwnerOnlyFile(std::u16string_view path, std::span<const std::uint8_t> bytes);
// Gives the file at `path` this content all at once: written to
// "<path>.new~" in the same folder, flushed to the disk, then renamed over
// the file. A failure or a crash at any step leaves the old file whole
// (a temporary file a crash left is overwritten by the next call).
void ReplaceFileContent(std::u16string_view path, std::span<const std::uint8_t> bytes);

// A file written piece by piece: created or emptied when opened, or with
// kAppend created or continued at its end. Raises Error on failure (a full
// disk says "磁盘空间不足", a file over the size limit "文件太大,超出了允许的
// 大小"); the file is closed when the object goes.
enum class WriteMode { kReplace, kAppend };
class FileWriter {
 public:
  explicit FileWriter(std::u16string_view path, WriteMode mode = WriteMode::kReplace);
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter();

  void Write(const std::uint8_t* data, std::size_t size);
  // Keeps the file's first `size` bytes only (a download continued from
  // there, or begun again with 0); the next write goes after them.
  void CutTo(std::uint64_t size);
  // Returns when what was written is on the disk (fsync, FlushFileBuffers).
  void Sync();
  void Close();

 private:
  std::intptr_t handle_ = -1;  // the backend's own handle
  std::u16string path_;
};

// Moves a file onto another name, replacing what was there: a rename where
// both lie on one file system, else a copy and the deletion of the source.
// A regular file that is replaced hands its permission bits on (an updated
// program stays executable); a new file keeps the mode it was created with.
// Windows has no modes; there a running program, which cannot be replaced,
// is renamed aside to "<name>.old~<16 hex digits>" in its folder first (gone
// at once when it no longer runs, else left for a later start to remove).
// A link at `to` is replaced, never written through. When a copy fails,
// what it wrote at `to` is removed and `from` stays.
void MoveFileOver(std::u16string_view from, std::u16string_view to);

// Test hook. Every call above that changes something on the disk (creates,
// writes, syncs, renames, moves, copies, removes, changes a mode) is one
// step, counted from the moment the hook is set. At step `at` (from 1) the
// call either fails as the system's own failure would (kFail: "磁盘空间不足"
// for what writes data, "拒绝访问" for renames and removals) or throws
// FileStepAborted (kAbort), which stands for the process being killed
// there: it is no std::exception, so no failure handling runs after it.
enum class FileFaultAction { kFail, kAbort };
struct FileFault {
  std::uint64_t at = 0;
  FileFaultAction action = FileFaultAction::kFail;
};
struct FileStepAborted {
  std::u16string path;
};
struct FileStep {
  std::u16string kind;  // "create", "write", "rename", ...
  std::u16string path;
};
// Starts counting (and recording) the steps; without a fault, only counts.
void WatchFileSteps(std::optional<FileFault> fault = std::nullopt);
void StopWatchingFileSteps();
// The steps seen since WatchFileSteps, and whether its fault was reached.
[[nodiscard]] std::vector<FileStep> WatchedFileSteps();
[[nodiscard]] bool FileFaultReached();

}  // namespace update
