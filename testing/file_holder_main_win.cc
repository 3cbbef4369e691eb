// Holds a file open as another program would, for the tests of an install
// that meets it:
//   file_holder FILE HELD RELEASE
// opens FILE without sharing (nobody may read, write, rename or delete it
// meanwhile), then creates HELD, and lets FILE go once RELEASE exists.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const HANDLE held = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(held);
  // The test's signal comes from outside Windows: a file it creates.
  while (::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) ::Sleep(20);
  ::CloseHandle(file);
  return 0;
}
