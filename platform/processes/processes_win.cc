// The process table as a Toolhelp snapshot shows it.
#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "platform/processes/processes.h"

namespace update {
namespace {

class Snapshot {
 public:
  Snapshot() : handle_(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  ~Snapshot() {
    if (Valid()) ::CloseHandle(handle_);
  }
  [[nodiscard]] bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  [[nodiscard]] HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Windows file names ignore letter case, and so does the system's own
// search by process name: "Update.exe" is the running "update.exe".
bool SameFileName(const wchar_t* a, std::u16string_view b) {
  const auto* wide = reinterpret_cast<const wchar_t*>(b.data());
  return ::CompareStringOrdinal(a, -1, wide, static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<int> ProcessIdsNamed(std::u16string_view executable_name) {
  std::vector<int> ids;
  if (executable_name.empty() || executable_name.find_first_of(u"\\/") != std::u16string_view::npos) return ids;
  Snapshot snapshot;
  if (!snapshot.Valid()) return ids;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more; more = ::Process32NextW(snapshot.Get(), &entry)) {
    // szExeFile holds the executable's file name without its folder.
    if (entry.th32ProcessID != 0 && entry.th32ProcessID != self && SameFileName(entry.szExeFile, executable_name)) {
      ids.push_back(static_cast<int>(entry.th32ProcessID));
    }
  }
  return ids;
}

void TerminateProcess(int pid) {
  if (pid <= 0 || static_cast<DWORD>(pid) == ::GetCurrentProcessId()) return;
  const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  // Windows has no request to end that every process hears (a console
  // program has no window to close): it is ended, as the system's own
  // process end does it.
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}

}  // namespace update
