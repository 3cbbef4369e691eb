// window_texts.exe: reads the windows of update.exe back from their own
// controls, for the GUI tests under Wine (the texts as the controls hold
// them, not as a screenshot shows them).
//
//   window_texts.exe [--wait SECONDS] [--close] [TITLE]
//
// For each visible top-level window titled TITLE (every visible top-level
// window without one), one line per window and per direct child control,
// tab-separated, in UTF-8:
//   window  HWND CLASS TITLE SCREEN_X,SCREEN_Y CLIENT_WIDTH,CLIENT_HEIGHT DPI STYLE
//   control CLASS ID LEFT,TOP,RIGHT,BOTTOM VISIBLE STYLE TEXT
//   item    ID TEXT        (each item of a combo box)
//   position ID N          (a progress bar's position)
//   first_line ID N        (the first line a multi-line edit shows)
// Control rectangles are in the client coordinates of their window; texts
// have \\, \t, \r and \n escaped. --wait waits up to SECONDS for such a
// window, first writing the line "waiting" (a window that shows only for a
// moment is then not missed by a caller that starts looking too late);
// --close asks each one to close (WM_CLOSE, as Alt+F4 does).
// Exit status: 0 windows found, 1 none, 2 a window did not answer (hung).
#include <windows.h>
#include <commctrl.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnswerMs = 3000;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'\\': out += L"\\\\"; break;
      case L'\t': out += L"\\t"; break;
      case L'\r': out += L"\\r"; break;
      case L'\n': out += L"\\n"; break;
      default: out += c;
    }
  }
  return out;
}

void Write(const std::string& line) {
  DWORD written = 0;
  const std::string text = line + "\n";
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool hung = false;

// A message to a window of another process, answered by its thread: false
// when that thread does not answer in time.
bool Ask(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR& result) {
  if (::SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMs, &result)) {
    return true;
  }
  hung = true;
  return false;
}

std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!Ask(window, WM_GETTEXTLENGTH, 0, 0, length)) return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!Ask(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), copied)) return L"<no answer>";
  text.resize(copied);
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  ::GetClassNameW(window, name, 256);
  return name;
}

std::string Hex(LONG_PTR value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

template <typename Function>
Function User32Function(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

using DpiForWindow = UINT(WINAPI*)(HWND);

void Describe(HWND top) {
  static const auto dpi_for_window = User32Function<DpiForWindow>("GetDpiForWindow");
  RECT client{};
  ::GetClientRect(top, &client);
  POINT origin{0, 0};
  ::ClientToScreen(top, &origin);
  Write("window\t" + Hex(reinterpret_cast<LONG_PTR>(top)) + "\t" + Utf8(ClassOf(top)) + "\t" +
        Utf8(Escaped(TextOf(top))) + "\t" + std::to_string(origin.x) + "," + std::to_string(origin.y) + "\t" +
        std::to_string(client.right) + "," + std::to_string(client.bottom) + "\t" +
        std::to_string(dpi_for_window ? dpi_for_window(top) : 0) + "\t" + Hex(::GetWindowLongPtrW(top, GWL_STYLE)));
  std::vector<HWND> children;
  ::EnumChildWindows(
      top,
      [](HWND child, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    if (::GetAncestor(child, GA_PARENT) != top) continue;
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&r), 2);
    const std::wstring window_class = ClassOf(child);
    const int id = ::GetDlgCtrlID(child);
    Write("control\t" + Utf8(window_class) + "\t" + std::to_string(id) + "\t" + std::to_string(r.left) + "," +
          std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + "\t" +
          (::IsWindowVisible(child) ? "1" : "0") + "\t" + Hex(::GetWindowLongPtrW(child, GWL_STYLE)) + "\t" +
          Utf8(Escaped(TextOf(child))));
    if (_wcsicmp(window_class.c_str(), WC_COMBOBOXW) == 0) {
      DWORD_PTR count = 0;
      if (!Ask(child, CB_GETCOUNT, 0, 0, count)) continue;
      for (DWORD_PTR i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        if (!Ask(child, CB_GETLBTEXTLEN, i, 0, length)) break;
        std::wstring item(length + 1, L'\0');
        DWORD_PTR copied = 0;
        if (!Ask(child, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()), copied)) break;
        item.resize(copied);
        Write("item\t" + std::to_string(id) + "\t" + Utf8(Escaped(item)));
      }
    } else if (_wcsicmp(window_class.c_str(), WC_EDITW) == 0 &&
               (::GetWindowLongPtrW(child, GWL_STYLE) & ES_MULTILINE)) {
      DWORD_PTR first = 0;
      if (Ask(child, EM_GETFIRSTVISIBLELINE, 0, 0, first)) {
        Write("first_line\t" + std::to_string(id) + "\t" + std::to_string(first));
      }
    } else if (_wcsicmp(window_class.c_str(), PROGRESS_CLASSW) == 0) {
      DWORD_PTR position = 0;
      if (Ask(child, PBM_GETPOS, 0, 0, position)) {
        Write("position\t" + std::to_string(id) + "\t" + std::to_string(position));
      }
    }
  }
}

struct Search {
  const wchar_t* title;
  std::vector<HWND> found;
};

std::vector<HWND> Find(const wchar_t* title) {
  Search search{title, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (!::IsWindowVisible(window)) return TRUE;
        if (s->title) {
          wchar_t text[512] = {};
          // Our own process's call: the title the system keeps, no message sent.
          ::InternalGetWindowText(window, text, 512);
          if (std::wcscmp(text, s->title) != 0) return TRUE;
        }
        s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Coordinates as the windows have them, not scaled for a program that
  // knows nothing of DPI.
  if (const auto set = User32Function<SetAwareness>("SetProcessDpiAwarenessContext")) {
    if (!set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  double wait_seconds = 0;
  bool close = false;
  const wchar_t* title = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--wait") == 0 && i + 1 < argc) {
      wait_seconds = std::wcstod(argv[++i], nullptr);
    } else if (std::wcscmp(argv[i], L"--close") == 0) {
      close = true;
    } else {
      title = argv[i];
    }
  }
  if (wait_seconds > 0) Write("waiting");
  std::vector<HWND> windows = Find(title);
  for (DWORD waited = 0; windows.empty() && waited < wait_seconds * 1000; waited += 100) {
    ::Sleep(100);
    windows = Find(title);
  }
  for (HWND window : windows) {
    Describe(window);
    if (close) ::PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (hung) return 2;
  return windows.empty() ? 1 : 0;
}
