#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace update::win32 {

// Geometry of the message boxes and of window placement, in pixels, apart
// from the system calls so that it can be tested without a display.

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  [[nodiscard]] int Width() const { return right - left; }
  [[nodiscard]] int Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Spacing of a box from the dialog base units of its font (the average
// character width and the character height), as the platform's dialogs
// are spaced: 7 units of margin, buttons of 50 × 14 units, 4 apart.
struct BoxMetrics {
  int margin_x = 0, margin_y = 0;
  int gap = 0;  // between the text and the detail
  int button_width = 0, button_height = 0, button_gap = 0;
  int max_text_width = 0;
};
[[nodiscard]] BoxMetrics BoxMetricsFor(int base_x, int base_y, int work_area_width);

// Where a box's parts go: the text, the part below it (a failure's detail
// or an address to copy; empty when there is none), the band the buttons
// stand in and the buttons from left to right.
struct BoxLayout {
  Rect text;
  Rect below;
  Rect band;
  std::vector<Rect> buttons;
  int client_width = 0, client_height = 0;
};
// `content_width` is the width the text and the part below share;
// `below_height` 0 when there is nothing below the text.
[[nodiscard]] BoxLayout LayOutBox(const BoxMetrics& metrics, int content_width, int text_height, int below_height,
                                  int button_count);

// Where a window of `size` goes (its top left corner, screen pixels):
// below `owner`, centred under it, so that the owner stays in view; or
// centred on `owner`; or centred in the work area when there is no owner.
// Always kept inside the work area as far as it fits.
enum class Placement { kBelowOwner, kCentredOnOwner };
struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
[[nodiscard]] Point PlaceWindow(int width, int height, const std::optional<Rect>& owner, Placement placement,
                                const Rect& work_area, int gap);

// A text as a multi-line edit control shows it: every line ends in CR LF
// (a lone LF or CR would show as a mark, or not break the line).
[[nodiscard]] std::u16string WithCrLf(std::u16string_view text);

// How many whole lines of `line_height` fit in `height` (at least one), so
// that no line is cut through its glyphs.
[[nodiscard]] int WholeLines(int height, int line_height);

}  // namespace update::win32
