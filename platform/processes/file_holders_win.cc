// The programs that hold a file, from the Restart Manager.
#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/processes/file_holders.h"
#include "platform/text/utf.h"

namespace update {
namespace {

class RestartManagerSession {
 public:
  RestartManagerSession() {
    wchar_t key[CCH_RM_SESSION_KEY + 1] = {};
    open_ = ::RmStartSession(&handle_, 0, key) == ERROR_SUCCESS;
  }
  RestartManagerSession(const RestartManagerSession&) = delete;
  RestartManagerSession& operator=(const RestartManagerSession&) = delete;
  ~RestartManagerSession() {
    if (open_) ::RmEndSession(handle_);
  }
  [[nodiscard]] bool Open() const { return open_; }
  [[nodiscard]] DWORD Handle() const { return handle_; }

 private:
  DWORD handle_ = 0;
  bool open_ = false;
};

std::vector<RM_PROCESS_INFO> Holders(const RestartManagerSession& session) {
  std::vector<RM_PROCESS_INFO> found;
  // The list can grow between the two calls: ask again for the new size.
  for (int attempt = 0; attempt < 3; ++attempt) {
    UINT needed = 0;
    UINT count = static_cast<UINT>(found.size());
    DWORD reasons = 0;
    const DWORD result = ::RmGetList(session.Handle(), &needed, &count, found.empty() ? nullptr : found.data(),
                                     &reasons);
    if (result == ERROR_SUCCESS) {
      found.resize(count);
      return found;
    }
    if (result != ERROR_MORE_DATA) return {};
    found.resize(needed);
  }
  return {};
}

}  // namespace

// Wine's Restart Manager is a stub: a session opens, and its list is always
// empty, so under Wine no holder is ever named.
std::vector<std::u16string> ProgramsHoldingFile(std::u16string_view path) {
  const RestartManagerSession session;
  if (!session.Open()) return {};
  const std::u16string native = FromUtf8(NativePath(path));
  std::wstring wide(native.begin(), native.end());
  LPCWSTR files[] = {wide.c_str()};
  if (::RmRegisterResources(session.Handle(), 1, files, 0, nullptr, 0, nullptr) != ERROR_SUCCESS) return {};
  std::vector<std::u16string> names;
  for (const RM_PROCESS_INFO& holder : Holders(session)) {
    std::u16string name(reinterpret_cast<const char16_t*>(holder.strAppName));
    if (name.empty()) name = u"进程 " + FromUtf8(std::to_string(holder.Process.dwProcessId));
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace update
