/*
 * Scales the program's windows, font and icons to a DPI. DpiOfWindow finds the DPI and falls back
 * on ScreenDpi; SetClientSize and SetProgramIcon ask it themselves, while UiFont is given a DPI
 * and keeps it for life, so a window that changes DPI needs a new UiFont. Newer user32 functions
 * are looked up once, kept in statics, and replaced by older calls where the system lacks them.
 * The GDI font belongs to UiFont, and the icon setters destroy the icon they replace.
 */
#include "ui/win32/win32_dpi.h"

#include <shellapi.h>

#include <array>
#include <string>

#include "ui/win32/win32_resources.h"

namespace update::win32 {
namespace {

// Windows 10 1607 and later; looked up so that earlier systems still start.
template <typename Function>
Function User32Function(const char* name) {
  // Null when the system lacks the function, so a caller must test the result before using it.
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

int SystemMetricAt(int index, int dpi) {
  static const auto for_dpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  if (for_dpi) return for_dpi(index, static_cast<UINT>(dpi));
  // GetSystemMetrics answers for the screen's DPI, so its value is scaled: 32 pixels at 96 DPI
  // become 48 at 144.
  return ::MulDiv(::GetSystemMetrics(index), dpi, ScreenDpi());
}

bool FaceInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(
      dc, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        // One match is enough: returning 0 ends the enumeration.
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, dc);
  return found;
}

const wchar_t* ChineseFace() {
  static const wchar_t* const face = [] {
    constexpr std::array<const wchar_t*, 3> kFaces = {L"Microsoft YaHei UI", L"Microsoft YaHei", L"SimSun"};
    for (const wchar_t* f : kFaces) {
      if (FaceInstalled(f)) return f;
    }
    return kFaces.back();  // the font mapper finds the nearest
  }();
  return face;
}

}  // namespace

int ScreenDpi() {
  HDC dc = ::GetDC(nullptr);
  const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

int DpiOfWindow(HWND window) {
  static const auto for_window = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (for_window && window) {
    // Wine gives every monitor the DPI of its LogPixels setting.
    if (const UINT dpi = for_window(window); dpi > 0) return static_cast<int>(dpi);
  }
  return ScreenDpi();
}

void SetClientSize(HWND window, int width, int height) {
  static const auto adjust_for_dpi = User32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  // The rectangle grows outwards from the client area, so left and top turn negative: with 3-pixel
  // borders and 26 pixels on top, 400 × 300 becomes -3, -26, 403, 303, a window of 406 × 329.
  RECT r{0, 0, width, height};
  if (adjust_for_dpi) {
    adjust_for_dpi(&r, style, FALSE, ex_style, static_cast<UINT>(DpiOfWindow(window)));
  } else {
    ::AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
  ::SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect WorkAreaOf(HWND window) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first.
  info.cbSize = sizeof info;
  HMONITOR monitor = window ? ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY)
                            : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!::GetMonitorInfoW(monitor, &info)) return {0, 0, 1024, 768};
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

Rect WindowRectOf(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

UiFont::UiFont(int dpi) : dpi_(dpi) {
  LOGFONTW lf{};
  // A negative height asks for the height of the characters, not of the line cell. 9 points are
  // 9/72 inch: 12 pixels at 96 DPI, 18 at 144.
  lf.lfHeight = -::MulDiv(9, dpi, 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy(lf.lfFaceName, ChineseFace(), LF_FACESIZE - 1);
  font_ = ::CreateFontIndirectW(&lf);
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font_);
  TEXTMETRICW tm{};
  if (::GetTextMetricsW(dc, &tm)) line_height_ = tm.tmHeight;
  // The platform's average character width: of the 52 Latin letters.
  SIZE letters{};
  if (::GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters)) {
    // cx / 26 is twice the average width, and adding 1 before halving rounds it: 364 gives 14 and
    // then 7, 390 gives 15 and then 8.
    base_x_ = (letters.cx / 26 + 1) / 2;
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
}

UiFont::~UiFont() {
  if (font_) ::DeleteObject(font_);
}

SIZE UiFont::Measure(const std::wstring& text, int max_width) const {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font_);
  RECT r{0, 0, max_width > 0 ? max_width : 0, 0};
  UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
  // Without a limit the text stays on one line even where it holds line breaks. Empty text is
  // measured as one space, so it still has a line's height.
  format |= max_width > 0 ? (DT_WORDBREAK | DT_EDITCONTROL) : DT_SINGLELINE;
  ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &r, format);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return {r.right - r.left, r.bottom - r.top};
}

// EnumChildWindows also reaches children of children, such as a combo box's edit field. The
// controls only borrow the font: it must outlive their use of it.
void SetFontOnChildren(HWND parent, HFONT font) {
  ::SendMessageW(parent, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM font) -> BOOL {
        ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
}

void SetProgramIcon(HWND window) {
  const int dpi = DpiOfWindow(window);
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  auto load = [&](int which_x, int which_y) {
    // Loaded without LR_SHARED, so the icon is the program's own to destroy once it is replaced.
    return static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                           SystemMetricAt(which_x, dpi), SystemMetricAt(which_y, dpi), 0));
  };
  HICON big = load(SM_CXICON, SM_CYICON);
  HICON small_icon = load(SM_CXSMICON, SM_CYSMICON);
  // The icons replaced here were loaded for an earlier DPI.
  if (big) {
    // WM_SETICON hands back the icon it replaces, or null if none was set.
    if (auto old = reinterpret_cast<HICON>(::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big))))
      ::DestroyIcon(old);
  }
  if (small_icon) {
    if (auto old =
            reinterpret_cast<HICON>(::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon))))
      ::DestroyIcon(old);
  }
}

void SetSmallIconFromFile(HWND window, const std::u16string& file, int index) {
  const std::wstring path(file.begin(), file.end());
  HICON small_icon = nullptr;
  // An error is reported as UINT_MAX, not 0, so the handle is tested too.
  if (::ExtractIconExW(path.c_str(), index, nullptr, &small_icon, 1) == 0 || !small_icon) return;
  if (auto old =
          reinterpret_cast<HICON>(::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon))))
    ::DestroyIcon(old);
}

}  // namespace update::win32
