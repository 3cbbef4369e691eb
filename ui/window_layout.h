#pragma once

#include <string_view>

namespace update {

// Window layouts are given in twips (1/1440 inch); on screen they become
// pixels at the screen's dots per inch.
[[nodiscard]] constexpr int TwipsToPixels(int twips, int dpi) {
  return (twips * dpi + 720) / 1440;
}

// The layout of window `main`: the design's outer size and the controls'
// places within the client area, in twips. Both toolkits draw it.
namespace main_layout {
inline constexpr int kWidth = 5835, kHeight = 2355;
inline constexpr int kLabelLeft = 120, kLabelWidth = 5535;
inline constexpr int kTitleTop = 120, kTitleHeight = 255;
inline constexpr int kInforTop = 600, kInforHeight = 855;
inline constexpr int kProgressTop = 1800, kProgressHeight = 375;
// Below lbprogress: the download's bar and its bytes and speed, shown while
// a download takes longer than about a second.
inline constexpr int kBarTop = 2190, kBarHeight = 210;
inline constexpr int kBytesTop = 2430, kBytesHeight = 255;
// The design's outer height cuts lbprogress off under a caption of today's
// size; the client area is sized to hold every control instead, with the
// design's margin below the last one. The width stays the design's.
inline constexpr int kClientWidth = kLabelLeft + kLabelWidth + kLabelLeft;
inline constexpr int kClientHeight = kBytesTop + kBytesHeight + kLabelLeft;
// The developer buttons lie right of the window's width, out of sight.
inline constexpr int kCommandLeft = 6000;
inline constexpr int kCommand1Top = 1560, kCommand2Top = 2280, kCommand3Top = 3000;
}  // namespace main_layout

// The layout of window `frmMakeinfor`, in twips. As with window `main`, the
// client area is sized to hold every control (kClientWidth × kClientHeight)
// rather than taken from the design's outer size, which cuts off txtshow
// and Command1. The rows of txtkeyfile, and of txtprevious and txtlevel,
// below Combo2, were added after the design: txtshow and Command1 stand two
// rows lower than the design has them.
namespace maker_layout {
inline constexpr int kWidth = 11025, kHeight = 5640;
inline constexpr int kClientWidth = 10935, kClientHeight = 6375;
inline constexpr int kBoxWidth = 2895, kBoxHeight = 375;
struct Place {
  int left, top, width, height;
};
inline constexpr Place kTxtversion{1320, 120, kBoxWidth, kBoxHeight};
inline constexpr Place kTxttitle{5400, 240, kBoxWidth, kBoxHeight};
inline constexpr Place kTxtinfor{1320, 720, kBoxWidth, kBoxHeight};
inline constexpr Place kTxtmsg{5400, 840, kBoxWidth, kBoxHeight};
inline constexpr Place kTxtpatchurl{1320, 1320, kBoxWidth, kBoxHeight};
inline constexpr Place kTxtfilecount{5400, 1320, kBoxWidth, kBoxHeight};
inline constexpr Place kTxttotalsize{1320, 1920, kBoxWidth, kBoxHeight};
inline constexpr Place kTxtauto{5400, 2040, kBoxWidth, kBoxHeight};
inline constexpr Place kTxturl{1320, 2520, 4335, kBoxHeight};
inline constexpr Place kCknoupdate{6240, 2640, 4575, 255};
inline constexpr Place kCombo1{1320, 3000, 6735, 300};
inline constexpr Place kCombo2{1320, 3480, 6735, 300};
// Its label is wider than the labels' column: the box starts right of it
// and ends with the lists.
inline constexpr Place kTxtkeyfile{1680, 3960, 6375, kBoxHeight};
// The earlier releases' folders, then the level, end with the lists.
inline constexpr Place kTxtprevious{1680, 4440, 4440, kBoxHeight};
inline constexpr Place kTxtlevel{7320, 4440, 735, kBoxHeight};
inline constexpr Place kTxtshow{1320, 4920, 5175, 1335};
inline constexpr Place kCommand1{6840, 5520, 1215, 735};
inline constexpr Place kLabel10{8520, 840, 1455, 375};
// Labels take the size of their text: left and top only.
inline constexpr Place kLabel1{240, 240, 0, 0};
inline constexpr Place kLabel2{4440, 240, 0, 0};
inline constexpr Place kLabel3{240, 840, 0, 0};
inline constexpr Place kLabel4{4440, 840, 0, 0};
inline constexpr Place kLabel5{240, 1320, 0, 0};
inline constexpr Place kLabel6{4320, 1320, 0, 0};
inline constexpr Place kLabel7{240, 1920, 0, 0};
inline constexpr Place kLabel8{4440, 2040, 0, 0};
inline constexpr Place kLabel9{240, 3000, 0, 0};
inline constexpr Place kLabel11{240, 3480, 0, 0};
inline constexpr Place kLabel12{240, 3960, 0, 0};
inline constexpr Place kLabel13{240, 4440, 0, 0};
inline constexpr Place kLabel14{6240, 4440, 0, 0};
}  // namespace maker_layout

// The program's message boxes: a text and an OK button, or Yes ("是") and No
// ("否") for a question, titled kMessageBoxTitle, with the platform's margins.
inline constexpr std::u16string_view kMessageBoxTitle = u"提示";
inline constexpr std::u16string_view kYesCaption = u"是";
inline constexpr std::u16string_view kNoCaption = u"否";
inline constexpr std::u16string_view kOkCaption = u"确定";

// Asked when the window is closed while the run is still at work.
inline constexpr std::u16string_view kStopQuestion = u"更新尚未完成,确定要停止吗?下次运行时会继续。";
// Shown when the address to download by hand cannot be opened: the user
// copies it from the box.
inline constexpr std::u16string_view kNoBrowserText = u"无法打开浏览器,请将以下地址复制到浏览器中打开:";

}  // namespace update
