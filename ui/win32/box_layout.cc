/*
 * Computes the pixel geometry of message boxes and the position of windows, and prepares text for
 * edit controls, using plain integers and strings without system calls. BoxMetricsFor turns the
 * font's base units into spacing, and LayOutBox stacks the text, the optional part below it and
 * the button band from that spacing. PlaceWindow works separately, from a finished window size.
 */
#include "ui/win32/box_layout.h"

#include <algorithm>

namespace update::win32 {
namespace {

// A horizontal unit is a quarter of the base width; adding half the divisor rounds to the nearest
// pixel. With a base of 7, 7 units give (49 + 2) / 4 = 12.
int DluX(int units, int base_x) { return (units * base_x + 2) / 4; }
int DluY(int units, int base_y) { return (units * base_y + 4) / 8; }

}  // namespace

// With a 7 by 16 font the text limit is 487 pixels; a work area 640 wide lowers it to 384.
BoxMetrics BoxMetricsFor(int base_x, int base_y, int work_area_width) {
  BoxMetrics m;
  m.margin_x = DluX(7, base_x);
  m.margin_y = DluY(7, base_y);
  m.gap = DluY(7, base_y);
  m.button_width = DluX(50, base_x);
  m.button_height = DluY(14, base_y);
  m.button_gap = DluX(4, base_x);
  // As wide as the platform's boxes grow, never wider than most of the screen.
  m.max_text_width = std::min(DluX(278, base_x), work_area_width * 3 / 5);
  return m;
}

BoxLayout LayOutBox(const BoxMetrics& m, int content_width, int text_height, int below_height, int button_count) {
  BoxLayout layout;
  // The inner maximum keeps a box without buttons from getting a negative gap.
  const int buttons_width = button_count * m.button_width + std::max(0, button_count - 1) * m.button_gap;
  const int width = std::max(content_width, buttons_width);
  layout.client_width = width + 2 * m.margin_x;
  layout.text = {m.margin_x, m.margin_y, m.margin_x + width, m.margin_y + text_height};
  int bottom = layout.text.bottom;
  if (below_height > 0) {
    layout.below = {m.margin_x, bottom + m.gap, m.margin_x + width, bottom + m.gap + below_height};
    bottom = layout.below.bottom;
  }
  // One margin separates the band from the content, and two more lie inside it, above and below
  // the buttons.
  layout.band = {0, bottom + m.margin_y, layout.client_width, bottom + 3 * m.margin_y + m.button_height};
  int left = layout.client_width - m.margin_x - buttons_width;
  for (int i = 0; i < button_count; ++i) {
    const int top = layout.band.top + m.margin_y;
    layout.buttons.push_back({left, top, left + m.button_width, top + m.button_height});
    left += m.button_width + m.button_gap;
  }
  layout.client_height = layout.band.bottom;
  return layout;
}

Point PlaceWindow(int width, int height, const std::optional<Rect>& owner, Placement placement,
                  const Rect& work_area, int gap) {
  Point p;
  if (!owner) {
    p = {work_area.left + (work_area.Width() - width) / 2, work_area.top + (work_area.Height() - height) / 2};
  } else if (placement == Placement::kBelowOwner) {
    p = {owner->left + (owner->Width() - width) / 2, owner->bottom + gap};
  } else {
    p = {owner->left + (owner->Width() - width) / 2, owner->top + (owner->Height() - height) / 2};
  }
  // Inside the work area; a window larger than it keeps its top left corner in view.
  p.x = std::max(work_area.left, std::min(p.x, work_area.right - width));
  // The maximum is applied last, so the top edge wins when both limits cannot hold.
  p.y = std::max(work_area.top, std::min(p.y, work_area.bottom - height));
  return p;
}

std::u16string WithCrLf(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      // Skips the LF of a pair already complete, which would otherwise become a second line end.
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

int WholeLines(int height, int line_height) {
  // Guards the division below against a font height that is zero or negative.
  if (line_height <= 0) return 1;
  return std::max(1, height / line_height);
}

}  // namespace update::win32
