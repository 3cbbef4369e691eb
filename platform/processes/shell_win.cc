// The shell's open action: the program the user chose for the target (a web
// address opens in the browser).
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/processes/shell.h"

namespace update {

bool ShellOpen(std::u16string_view target) {
  const std::wstring wide(target.begin(), target.end());
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return false;
  // Shell extensions may need COM on this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the program often ends right after opening; the open must be
  // done by then. NO_UI: a failure is not reported, by contract. The opener
  // inherits none of our handles, so it writes nothing into our stdout.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();  // one file or address, never a command line
  info.nShow = SW_SHOWNORMAL;
  const bool opened = ::ShellExecuteExW(&info) != FALSE;
  if (SUCCEEDED(com)) ::CoUninitialize();
  return opened;
}

}  // namespace update
