// The folder lock as a named mutex whose name comes from the folder's final
// path: nothing is written into the folder, and the system lets the mutex go
// (abandoned) when its holder ends. A mutex belongs to the thread that took
// it and is taken again without waiting by that thread, so each lock keeps a
// thread of its own that takes it, holds it and lets it go: two locks in one
// process shut each other out as two processes do, and the lock may be let go
// from any thread.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/files/folder_lock.h"
#include "platform/files/long_path_win.h"

namespace update {
namespace {

// The folder's final path (links resolved, the system's letter case), in
// upper case as the file system compares names; nothing when it is no folder
// that can be opened.
std::optional<std::wstring> FolderKey(std::u16string_view folder) {
  const HANDLE handle = ::CreateFileW(LongPath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  std::wstring final_path(32768, L'\0');
  const bool is_folder = ::GetFileInformationByHandle(handle, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  const DWORD n = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  if (!is_folder || n == 0 || n >= final_path.size()) return std::nullopt;
  final_path.resize(n);
  std::wstring upper(final_path.size(), L'\0');
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, final_path.data(), static_cast<int>(final_path.size()),
                      upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0) == 0) {
    return final_path;
  }
  return upper;
}

// Names of kernel objects are short: the path is hashed (FNV-1a, 64 bits).
// Global: runs in other sessions (another user on the same machine) count.
std::wstring MutexName(const std::wstring& key) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (wchar_t c : key) {
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ULL;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Global\\update-folder-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

struct Holder {
  HANDLE mutex = nullptr;
  HANDLE release = nullptr;
  std::thread owner;

  ~Holder() {
    if (owner.joinable()) {
      ::SetEvent(release);
      owner.join();
    }
    if (release) ::CloseHandle(release);
    if (mutex) ::CloseHandle(mutex);
  }
};

// The mutex, created or opened. Another user's is not ours to open: while it
// exists a run holds or awaits it, so it counts as held until the deadline.
HANDLE OpenMutexUntil(const std::wstring& name, std::chrono::steady_clock::time_point deadline, bool& busy) {
  for (;;) {
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex || ::GetLastError() != ERROR_ACCESS_DENIED) return mutex;
    if (std::chrono::steady_clock::now() >= deadline) {
      busy = true;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

FolderLock::FolderLock(std::u16string_view folder, std::chrono::milliseconds wait) {
  const auto key = FolderKey(folder);
  if (!key) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto holder = std::make_unique<Holder>();
  holder->mutex = OpenMutexUntil(MutexName(*key), deadline, busy_);
  if (!holder->mutex) return;
  holder->release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!holder->release) return;
  std::promise<bool> taken;
  auto taken_result = taken.get_future();
  holder->owner = std::thread([mutex = holder->mutex, release = holder->release, taken = std::move(taken),
                               deadline]() mutable {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD timeout = static_cast<DWORD>(std::clamp<long long>(left.count(), 0, INFINITE - 1));
    // Abandoned: its holder ended without letting go, and now it is ours.
    const DWORD result = ::WaitForSingleObject(mutex, timeout);
    const bool owned = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    taken.set_value(owned);
    if (!owned) return;
    ::WaitForSingleObject(release, INFINITE);
    ::ReleaseMutex(mutex);
  });
  if (!taken_result.get()) {
    busy_ = true;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(holder.release());
}

FolderLock::~FolderLock() { Release(); }

void FolderLock::Release() {
  if (handle_ != -1) delete reinterpret_cast<Holder*>(handle_);
  handle_ = -1;
}

}  // namespace update
