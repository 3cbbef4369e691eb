/*
 * Checks the box geometry, window placement and text helpers with fixed numbers, so no window or
 * display is needed. The layout tests take their spacing from BoxMetricsFor and test how the parts
 * relate to one another, while the placement tests compare exact corners worked out by hand. Both
 * run from tables of cases.
 */
#include "ui/win32/box_layout.h"

#include <gtest/gtest.h>

#include <optional>

namespace update::win32 {
namespace {

TEST(BoxMetrics, DialogUnitsOfTheFontGiveTheMarginsAndButtons) {
  // A font whose average character is 7 pixels wide and 16 high (9 point at 96 DPI).
  const BoxMetrics m = BoxMetricsFor(7, 16, 1280);
  // (7 × 7 + 2) / 4 = 12 across; the vertical margin below is (7 × 16 + 4) / 8 = 14.
  EXPECT_EQ(m.margin_x, 12);  // 7 units
  EXPECT_EQ(m.margin_y, 14);
  EXPECT_EQ(m.button_width, 88);  // 50 × 14 units
  EXPECT_EQ(m.button_height, 28);
  EXPECT_EQ(m.button_gap, 7);  // 4 units
  // 278 units come to 487 pixels, under the limit of three fifths of 1280, which is 768. On the
  // 640-pixel screen that limit is 384 and takes over.
  EXPECT_EQ(m.max_text_width, 487);  // 278 units
  // On a narrow screen the text breaks sooner.
  EXPECT_EQ(BoxMetricsFor(7, 16, 640).max_text_width, 384);
}

struct BoxCase {
  const char* name;
  // A below_height of 0 means that nothing stands under the text.
  int content_width, text_height, below_height, buttons;
};

class LayOutBoxTest : public ::testing::TestWithParam<BoxCase> {};

// Right and bottom are exclusive edges, so they may equal the width and height. An empty rectangle
// at the origin passes too, which the check of the absent lower part relies on.
bool Inside(const Rect& inner, int width, int height) {
  return inner.left >= 0 && inner.top >= 0 && inner.right <= width && inner.bottom <= height;
}

// Follows the box from top to bottom, carrying the lower edge of the last part along, so each part
// is checked against the one above it.
TEST_P(LayOutBoxTest, TextThenWhatIsBelowItThenTheButtonsRightAligned) {
  const BoxCase& c = GetParam();
  const BoxMetrics m = BoxMetricsFor(7, 16, 1280);
  const BoxLayout layout = LayOutBox(m, c.content_width, c.text_height, c.below_height, c.buttons);
  // Assumes at least one button, as every case has.
  const int buttons_width = c.buttons * m.button_width + (c.buttons - 1) * m.button_gap;

  EXPECT_EQ(layout.text, (Rect{m.margin_x, m.margin_y, m.margin_x + std::max(c.content_width, buttons_width),
                               m.margin_y + c.text_height}));
  EXPECT_EQ(layout.client_width, layout.text.right + m.margin_x);
  int bottom = layout.text.bottom;
  if (c.below_height > 0) {
    // Apart from the text, as wide as it.
    EXPECT_EQ(layout.below.top, layout.text.bottom + m.gap);
    EXPECT_EQ(layout.below.Height(), c.below_height);
    EXPECT_EQ(layout.below.left, layout.text.left);
    EXPECT_EQ(layout.below.right, layout.text.right);
    bottom = layout.below.bottom;
  } else {
    EXPECT_EQ(layout.below, Rect{});
  }
  EXPECT_EQ(layout.band.top, bottom + m.margin_y);
  EXPECT_EQ(layout.band.left, 0);
  EXPECT_EQ(layout.band.right, layout.client_width);
  EXPECT_EQ(layout.band.bottom, layout.client_height);

  // Stops the test on a wrong count, because back() on an empty vector is undefined.
  ASSERT_EQ(layout.buttons.size(), static_cast<std::size_t>(c.buttons));
  EXPECT_EQ(layout.buttons.back().right, layout.client_width - m.margin_x);
  for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
    const Rect& b = layout.buttons[i];
    EXPECT_EQ(b.Width(), m.button_width);
    EXPECT_EQ(b.Height(), m.button_height);
    EXPECT_EQ(b.top, layout.band.top + m.margin_y);
    // Together with the check of the top edge, this puts equal margins above and below the
    // buttons.
    EXPECT_EQ(b.bottom + m.margin_y, layout.band.bottom);
    if (i > 0) {
      EXPECT_EQ(b.left, layout.buttons[i - 1].right + m.button_gap);
    }
    EXPECT_TRUE(Inside(b, layout.client_width, layout.client_height));
  }
  EXPECT_TRUE(Inside(layout.text, layout.client_width, layout.client_height));
  EXPECT_TRUE(Inside(layout.below, layout.client_width, layout.client_height));
}

// Two buttons take 2 × 88 + 7 = 183 pixels and so widen the 40-pixel text; in the other cases the
// content is wider than its buttons.
INSTANTIATE_TEST_SUITE_P(
    Boxes, LayOutBoxTest,
    ::testing::Values(BoxCase{"ShortTextWithYesAndNo", 40, 16, 0, 2},  // the buttons set the width
                      BoxCase{"WideTextWithOk", 400, 48, 0, 1},
                      BoxCase{"QuestionWithItsDetail", 300, 64, 32, 2},
                      BoxCase{"AddressToCopy", 480, 16, 16, 1}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

struct PlaceCase {
  const char* name;
  int width, height;
  // Empty when the window stands alone; the placement then has no effect.
  std::optional<Rect> owner;
  Placement placement;
  Point expected;
};

class PlaceWindowTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceWindowTest, InTheWorkArea) {
  const PlaceCase& c = GetParam();
  // A work area below a taskbar at the top of a 1280 × 1024 screen.
  const Rect work{0, 40, 1280, 1024};
  EXPECT_EQ(PlaceWindow(c.width, c.height, c.owner, c.placement, work, 10), c.expected);
}

// Alone, a 400 by 200 window goes to (1280 - 400) / 2 = 440 and 40 + (984 - 200) / 2 = 432. Below
// the owner that ends at 1000 the top would be 1010, so it moves up to 1024 - 150 = 874 and
// overlaps the owner. The 500-wide window under a 200-wide owner would start at -150 and is pushed
// to 0.
INSTANTIATE_TEST_SUITE_P(
    Windows, PlaceWindowTest,
    ::testing::Values(
        PlaceCase{"AloneCentredInTheWorkArea", 400, 200, std::nullopt, Placement::kBelowOwner, {440, 432}},
        PlaceCase{"BelowItsOwnerCentredUnderIt", 300, 150, Rect{400, 300, 800, 500}, Placement::kBelowOwner,
                  {450, 510}},
        PlaceCase{"BelowAnOwnerNearTheBottomKeptOnScreen", 300, 150, Rect{400, 800, 800, 1000},
                  Placement::kBelowOwner, {450, 874}},
        PlaceCase{"CentredOnItsOwner", 300, 150, Rect{400, 300, 800, 500}, Placement::kCentredOnOwner, {450, 325}},
        PlaceCase{"WiderThanItsOwnerAtTheLeftEdge", 500, 150, Rect{0, 300, 200, 500}, Placement::kBelowOwner,
                  {0, 510}},
        PlaceCase{"LargerThanTheWorkAreaShowsItsTopLeft", 1400, 1100, std::nullopt, Placement::kBelowOwner,
                  {0, 40}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The last case holds three line ends in a row, LF, CR LF and CR. It shows that a pair counts once
// and that a CR as the very last character is handled without looking past the end.
TEST(WithCrLf, EveryLineEndBecomesCrLf) {
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"一行", u"一行"},
      {u"a\nb", u"a\r\nb"},
      {u"a\r\nb", u"a\r\nb"},
      {u"a\rb", u"a\r\nb"},
      {u"\n\r\n\r", u"\r\n\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithCrLf(c.in), c.out);
}

TEST(WholeLines, OnlyLinesThatFitWholeAndAtLeastOne) {
  // Three lines use 48 of the 57 pixels, and the remaining 9 are too few for another.
  EXPECT_EQ(WholeLines(57, 16), 3);  // lbinfor at 96 DPI: a fourth line would be cut
  EXPECT_EQ(WholeLines(64, 16), 4);
  // No line fits whole here, yet the result stays at one so that some text can be shown.
  EXPECT_EQ(WholeLines(10, 16), 1);
}

}  // namespace
}  // namespace update::win32
