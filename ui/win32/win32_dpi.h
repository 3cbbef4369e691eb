#pragma once

#include <windows.h>

#include <string>

#include "ui/win32/box_layout.h"

namespace update::win32 {

// Dots per inch, the program's font and its icons. The program is per-monitor DPI
// aware (its manifest says so): every window lays itself out for the DPI of
// the monitor it is on and again when it moves to another (WM_DPICHANGED).

// The DPI the window is drawn at: its monitor's where the system tells
// (Windows 10 1607 and later), else the screen's.
[[nodiscard]] int DpiOfWindow(HWND window);
// The screen's DPI, for what is measured before a window exists.
[[nodiscard]] int ScreenDpi();

// Sizes the window so that its client area is width × height pixels at its
// DPI, keeping its place.
void SetClientSize(HWND window, int width, int height);
// The work area of the monitor the window is on (or the primary monitor).
[[nodiscard]] Rect WorkAreaOf(HWND window);
[[nodiscard]] Rect WindowRectOf(HWND window);

// The program's font, 9 point at a DPI: one with the Chinese glyphs
// ("Microsoft YaHei UI", "Microsoft YaHei", else "SimSun").
class UiFont {
 public:
  explicit UiFont(int dpi);
  UiFont(const UiFont&) = delete;
  UiFont& operator=(const UiFont&) = delete;
  ~UiFont();

  [[nodiscard]] HFONT Handle() const { return font_; }
  [[nodiscard]] int Dpi() const { return dpi_; }
  // The height of a line of text, and the dialog base units (average
  // character width, character height) the platform spaces dialogs by.
  [[nodiscard]] int LineHeight() const { return line_height_; }
  [[nodiscard]] int BaseX() const { return base_x_; }
  [[nodiscard]] int BaseY() const { return line_height_; }
  // The size `text` takes in this font: on one line, or broken into lines
  // no wider than `max_width` (words longer than a line are broken too).
  [[nodiscard]] SIZE Measure(const std::wstring& text, int max_width = 0) const;

 private:
  HFONT font_ = nullptr;
  int dpi_ = 96;
  int line_height_ = 16;
  int base_x_ = 7;
};

// The font on the window and every control in it.
void SetFontOnChildren(HWND parent, HFONT font);

// The program's icon (a resource of update.exe) on the window, at the sizes
// its DPI asks for.
void SetProgramIcon(HWND window);
// WM_DPICHANGED: the window takes the place the system suggests (`lparam`),
// lays itself out again at the new DPI, and its icon and content are drawn
// anew. (Wine has one DPI for every monitor and never sends it.)
template <typename LayOut>
void FollowDpiChange(HWND window, LPARAM lparam, LayOut&& lay_out) {
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  ::SetWindowPos(window, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  lay_out();
  SetProgramIcon(window);
  ::InvalidateRect(window, nullptr, TRUE);
}

// Image `index` of an icon or program file as the window's small icon; a
// file that cannot be read, or an index it lacks, changes nothing.
void SetSmallIconFromFile(HWND window, const std::u16string& file, int index);

}  // namespace update::win32
