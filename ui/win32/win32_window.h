#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace update::win32 {

// The window procedure of a class whose objects handle their window's
// messages in `LRESULT Handle(HWND, UINT, WPARAM, LPARAM)`: the object is
// given as the creation parameter and kept in the window's user data until
// the window goes.
template <typename Owner>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<Owner*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return owner ? owner->Handle(window, message, wparam, lparam) : ::DefWindowProcW(window, message, wparam, lparam);
}

// Registers a window class of the program once; later calls do nothing.
inline void RegisterWindowClass(const wchar_t* name, WNDPROC procedure, int background_colour) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (::GetClassInfoExW(instance, name, &existing)) return;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = ::GetSysColorBrush(background_colour);
  wc.lpszClassName = name;
  ::RegisterClassExW(&wc);
}

// A child control of the program's windows.
inline HWND CreateControl(HWND parent, const wchar_t* window_class, const wchar_t* text, DWORD style, int id,
                          DWORD ex_style = 0) {
  return ::CreateWindowExW(ex_style, window_class, text, WS_CHILD | style, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

inline void MoveControl(HWND control, int left, int top, int width, int height) {
  ::SetWindowPos(control, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A task another thread hands to a window's thread (lparam: the task).
inline constexpr UINT kRunTaskMessage = WM_APP + 1;

inline void PostTask(HWND window, std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  // Fails only once the window is gone; the caller's wait then ends when
  // the calls are closed.
  if (!::PostMessageW(window, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

// Runs the task of a kRunTaskMessage.
inline void RunPostedTask(LPARAM lparam) {
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
  (*task)();
}

// Drops the tasks still waiting for a window that goes.
inline void DropPostedTasks(HWND window) {
  MSG msg;
  while (::PeekMessageW(&msg, window, kRunTaskMessage, kRunTaskMessage, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(msg.lParam);
  }
}

}  // namespace update::win32
