/*
 * Drives TerminalView over string streams and compares what it writes, byte for byte where layout
 * matters. Each test builds a view from an output stream, an input stream holding what the user
 * would type, settings for a pipe or a terminal, an optional answer given in advance and an
 * optional opener. Tests that depend on elapsed time also pass a clock they move by hand, so
 * speeds and the one-second limits come out exact without waiting. Variants of one behaviour are
 * tables of cases whose names become the test names.
 */
#include "ui/terminal_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/files/file_system.h"

namespace update {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The prompt exactly as the view writes it; the prompt tests count its occurrences to learn how
// often the user was asked.
const std::string kPrompt = "请选择 是/否 (y/n): ";

// The default settings: the tests below rely on them meaning no questions read from input, no
// redrawing with a carriage return and no colours.
TerminalSettings Pipe() { return {}; }
// Interactive and redrawing, with colours off so that expected output can be written without
// escape sequences. The default width is ample for the short names used here, so nothing is cut
// unless a test asks for fewer columns.
TerminalSettings Terminal(int columns = 120) { return {true, true, false, columns}; }

// A clock that moves only when the test moves it.
struct FakeClock {
  // Starts at the clock's epoch; only differences between readings matter to the tests.
  std::chrono::steady_clock::time_point now{};
  TerminalView::Clock Reader() {
    // The function keeps a pointer to this object, so the clock must outlive the view and stay
    // where it is. The tests declare it before the view, which destroys it after.
    return [this] { return now; };
  }
};

// Counts without overlap, since the search resumes behind each match. The part must not be empty,
// or the position would never advance.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

struct PromptCase {
  const char* name;
  // Everything the user types, line ends included; where it stops, the input counts as closed.
  std::string typed;
  bool expected;
  // How many times the question's prompt must appear: once for each line read, and once more when
  // the input ends without an answer.
  int prompts;
};
// googletest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, TakesTheTypedAnswer) {
  std::ostringstream out;
  std::istringstream in(GetParam().typed);
  // No answer is given in advance, so an interactive view has to read one from the input.
  TerminalView view(out, in, Terminal(), std::nullopt, nullptr);
  EXPECT_EQ(view.AskYesNo(u"问题"), GetParam().expected);
  EXPECT_EQ(Count(out.str(), kPrompt), GetParam().prompts) << out.str();
}

// Surrounding spaces, a carriage return before the line feed and upper or lower case make no
// difference to an answer. Other text, an empty line included, brings the prompt back: "maybe", ""
// and "n" make three prompts. Input that ends counts as yes, so "nein" and then the end make two.
INSTANTIATE_TEST_SUITE_P(TerminalView, Prompt,
                         ::testing::Values(PromptCase{"ChineseYes", "是\n", true, 1},
                                           PromptCase{"ChineseNo", "否\n", false, 1},
                                           PromptCase{"LetterNo", " N \n", false, 1},
                                           PromptCase{"LetterYes", "y\r\n", true, 1},
                                           PromptCase{"WordYes", "yes\n", true, 1},
                                           PromptCase{"WordNo", "No\n", false, 1},
                                           PromptCase{"AsksAgainAfterOtherText", "maybe\n\nn\n", false, 3},
                                           PromptCase{"ClosedInputIsYes", "", true, 1},
                                           PromptCase{"ClosedAfterOtherTextIsYes", "nein\n", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The input holds the opposite answer, so a view that read it would return true. The chosen answer
// is still written below the question, in place of the prompt, to keep the output complete.
TEST(TerminalView, GivenAnswerIsTakenWithoutReading) {
  std::ostringstream out;
  std::istringstream in("y\n");
  TerminalView view(out, in, Terminal(), false, nullptr);
  EXPECT_FALSE(view.AskYesNo(u"问题"));
  EXPECT_EQ(out.str(), "问题\n[否]\n");
}

TEST(TerminalView, NotInteractiveAnswersYes) {
  std::ostringstream out;
  // A "no" lies ready in the input to prove that it is not consulted when the view is not
  // interactive.
  std::istringstream in("n\n");
  TerminalView view(out, in, Pipe(), std::nullopt, nullptr);
  EXPECT_TRUE(view.AskYesNo(u"问题"));
  EXPECT_EQ(out.str(), "问题\n[是]\n");
}

TEST(TerminalView, FailureDetailOnALineOfItsOwn) {
  std::ostringstream out;
  std::istringstream in;
  // The answer given in advance lets AskAfterFailure return with an empty input; the output ends
  // with that answer in brackets.
  TerminalView view(out, in, Pipe(), true, nullptr);
  view.ShowFailure(u"更新异常:操作超时", u"操作超时");
  EXPECT_TRUE(view.AskAfterFailure(u"未更新缓存,q", u"app.bin"));
  EXPECT_EQ(out.str(), "更新异常:操作超时\n原因: 操作超时\n未更新缓存,q\n原因: app.bin\n[是]\n");
}

TEST(TerminalView, ShowsTextsAsLines) {
  std::ostringstream out;
  std::istringstream in;
  TerminalView view(out, in, Pipe(), std::nullopt, nullptr);
  view.SetCaption(u"自动更新");
  view.SetLabel(MainLabel::lbtitle, u"更新为1.2版本");
  // An empty text writes nothing at all, not even its heading; the expected output has a single 说明
  // entry.
  view.SetLabel(MainLabel::lbinfor, u"");
  // The second line is indented by six columns to stand under the first: two CJK characters of two
  // columns each, the colon and a space.
  view.SetLabel(MainLabel::lbinfor, u"第一行\r\n第二行");
  view.ShowMessage(u"无更新");
  EXPECT_EQ(out.str(), "== 自动更新 ==\n标题: 更新为1.2版本\n说明: 第一行\n      第二行\n无更新\n");
}

// What a page or a server says reaches the terminal with its control
// characters shown, never obeyed: no title set, screen cleared or
// clipboard written.
TEST(TerminalView, ControlCharactersOfOutsideTextsAreShownAsEscapes) {
  std::ostringstream out;
  std::istringstream in;
  // Colours are off here, so an escape character in the output could only have come from one of
  // the texts below.
  TerminalView view(out, in, Pipe(), true, nullptr);
  view.SetCaption(u"\x1b]0;owned\x07");
  view.SetLabel(MainLabel::lbtitle, u"t\x1b[2J");
  // The line break must survive as a break while the sequence after it is escaped, so CR LF is
  // treated apart from other control characters.
  view.SetLabel(MainLabel::lbinfor, u"第一行\r\n\x1b]52;c;aGk=\x1b\\");
  // U+009B is the single-character form of ESC [, so filtering the escape character alone would
  // let it through.
  view.SetLabel(MainLabel::lbprogress, u"进度:1/\u009b" u"2J");
  view.ShowMessage(u"done\x7f\x08");
  view.ShowFailure(u"fail", u"reason\x1b[31m");
  // The literal is split because a hexadecimal escape takes every hex digit that follows: "\x1bc"
  // would be one character, not ESC and the letter c.
  EXPECT_TRUE(view.AskAfterFailure(u"q\x1b" u"c", u""));
  view.ShowDownload(u"a\x1b[1Ab.bin", 0, std::nullopt);
  view.OpenWithShell(u"http://h/\x1b[8m");
  const std::string shown = out.str();
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // C2 9B is U+009B encoded in UTF-8.
  EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << shown;
  // Characters below U+0080 are shown with two hex digits, U+009B with four. A backslash in the
  // text itself is not doubled.
  for (const char* escaped : {"== \\x1b]0;owned\\x07 ==", "标题: t\\x1b[2J", "      \\x1b]52;c;aGk=\\x1b\\",
                              "进度:1/\\u009b2J", "done\\x7f\\x08", "原因: reason\\x1b[31m", "q\\x1bc",
                              "a\\x1b[1Ab.bin", "打开: http://h/\\x1b[8m"}) {
    EXPECT_THAT(shown, HasSubstr(escaped));
  }
}

struct BarCase {
  const char* name;
  // The progress label as the updater sets it: the current file's number, a slash and the count,
  // which may be absent.
  std::u16string label;
  std::string line;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class ProgressBar : public ::testing::TestWithParam<BarCase> {};

// The bar has 24 cells, filled in proportion to the two numbers in the label: 1/4 gives 6 and 2/3
// gives 16. A number beyond the count, as in 2/1, stops at 24 instead of overrunning the brackets.
// Without a usable count the label is written alone.
TEST_P(ProgressBar, ShowsTheFileCountAsABar) {
  std::ostringstream out;
  std::istringstream in;
  TerminalView view(out, in, Pipe(), std::nullopt, nullptr);
  view.SetLabel(MainLabel::lbprogress, GetParam().label);
  EXPECT_EQ(out.str(), GetParam().line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    TerminalView, ProgressBar,
    ::testing::Values(BarCase{"FirstOfFour", u"进度:1/4", "进度:1/4 [######..................]"},
                      BarCase{"TwoOfThree", u"进度:2/3", "进度:2/3 [################........]"},
                      BarCase{"Last", u"进度:3/3", "进度:3/3 [########################]"},
                      BarCase{"BeyondTheCount", u"进度:2/1", "进度:2/1 [########################]"},
                      BarCase{"NoFileCount", u"进度:1/", "进度:1/"},
                      BarCase{"CountNotANumber", u"进度:1/十", "进度:1/十"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalView, RepeatedProgressIsShownOnce) {
  std::ostringstream out;
  std::istringstream in;
  TerminalView view(out, in, Pipe(), std::nullopt, nullptr);
  view.SetLabel(MainLabel::lbprogress, u"进度:1/");
  // The same text again adds no line; otherwise a log written through a pipe would fill with
  // copies.
  view.SetLabel(MainLabel::lbprogress, u"进度:1/");
  view.SetLabel(MainLabel::lbprogress, u"进度:2/");
  EXPECT_EQ(out.str(), "进度:1/\n进度:2/\n");
}

// Without a terminal: the file's name when its download starts, then its
// bytes and speed once it has taken longer than a second, at most one line
// a second, and what it came to at its end.
TEST(TerminalView, DownloadAsPlainLines) {
  std::ostringstream out;
  std::istringstream in;
  FakeClock clock;
  TerminalView view(out, in, Pipe(), std::nullopt, nullptr, clock.Reader());
  view.ShowDownload(u"data\\img\\logo.png", 0, std::nullopt);
  // Half a second in, this report must leave no trace, which the first comparison checks.
  clock.now += 500ms;
  view.ShowDownload(u"data\\img\\logo.png", 1024, 4096);
  // The name as the system writes paths: "data/img" on Linux, "data\img" on Windows.
  const std::string name = NativePath(u"data\\img\\logo.png");
  EXPECT_EQ(out.str(), "下载: " + name + "\n");
  clock.now += 1000ms;
  // At 1.5 seconds the first line of bytes is due. The speed is the average since the start: 2048
  // bytes in 1.5 seconds is about 1365 bytes a second, shown as 1.3 KiB/s.
  view.ShowDownload(u"data\\img\\logo.png", 2048, 4096);
  clock.now += 500ms;
  // Only half a second after the last line, so this report is held back.
  view.ShowDownload(u"data\\img\\logo.png", 4096, 4096);
  // Writes the report held back above, so the final size is not lost: 4096 bytes in 2 seconds, or
  // 2.0 KiB/s.
  view.EndDownload();
  EXPECT_EQ(out.str(),
            "下载: " + name +
                "\n"
                "  2.0 KiB/4.0 KiB  1.3 KiB/s\n"
                "  4.0 KiB/4.0 KiB  2.0 KiB/s\n");
}

struct QuickCase {
  const char* name;
  TerminalSettings settings;
};
void PrintTo(const QuickCase& c, std::ostream* os) { *os << c.name; }

class QuickDownload : public ::testing::TestWithParam<QuickCase> {};

// Exactly one second is not yet longer than a second, so neither kind of output may show the 5
// MiB.
TEST_P(QuickDownload, ShowsItsNameButNoBytes) {
  std::ostringstream out;
  std::istringstream in;
  FakeClock clock;
  TerminalView view(out, in, GetParam().settings, std::nullopt, nullptr, clock.Reader());
  view.SetLabel(MainLabel::lbprogress, u"进度:1/1");
  view.ShowDownload(u"app.bin", 0, std::nullopt);
  clock.now += 1000ms;
  view.ShowDownload(u"app.bin", 5 << 20, 5 << 20);
  view.EndDownload();
  view.ShowMessage(u"完毕");
  EXPECT_THAT(out.str(), HasSubstr("app.bin"));
  EXPECT_THAT(out.str(), Not(HasSubstr("MiB")));
  // The message must start on a line of its own, even on a terminal where the progress line is
  // still open.
  EXPECT_THAT(out.str(), EndsWith("\n完毕\n"));
}

INSTANTIATE_TEST_SUITE_P(TerminalView, QuickDownload,
                         ::testing::Values(QuickCase{"Pipe", Pipe()}, QuickCase{"Terminal", Terminal()}),
                         [](const auto& info) { return std::string(info.param.name); });

// On a terminal the bar, the file and its bytes share one line, redrawn in
// place; a download that took longer than a second keeps its line.
TEST(TerminalView, DownloadRedrawnInPlaceOnATerminal) {
  std::ostringstream out;
  std::istringstream in;
  FakeClock clock;
  TerminalView view(out, in, Terminal(), std::nullopt, nullptr, clock.Reader());
  // File 1 of 2 fills 12 of the 24 cells.
  view.SetLabel(MainLabel::lbprogress, u"进度:1/2");
  view.ShowDownload(u"big.bin", 0, std::nullopt);
  clock.now += 1500ms;
  // 3072 bytes in 1.5 seconds make 2.0 KiB/s. The total is unknown, so the size stands without a
  // slash and a second figure.
  view.ShowDownload(u"big.bin", 3 << 10, std::nullopt);
  // Draws the line once more and ends it with a line feed, so the next progress label starts below
  // it rather than over it.
  view.EndDownload();
  view.SetLabel(MainLabel::lbprogress, u"进度:2/2");
  // Closes the open progress line first, or the message would be appended to the bar.
  view.ShowMessage(u"更新完毕");
  const std::string first = "进度:1/2 [############............]";
  EXPECT_EQ(out.str(), "\r" + first +                                  //
                           "\r" + first + "  big.bin" +                //
                           "\r" + first + "  big.bin  3.0 KiB  2.0 KiB/s" +  //
                           "\r" + first + "  big.bin  3.0 KiB  2.0 KiB/s\n" +
                           "\r进度:2/2 [########################]\n"
                           "更新完毕\n");
}

TEST(TerminalView, ShorterLineCoversTheLongerOneBefore) {
  std::ostringstream out;
  std::istringstream in;
  TerminalView view(out, in, Terminal(), std::nullopt, nullptr);
  view.SetLabel(MainLabel::lbprogress, u"进度:9/10");
  view.ShowDownload(u"a.bin", 0, std::nullopt);
  // The download ends at once, so its line stays open and the next label is drawn over it.
  view.EndDownload();
  // A carriage return erases nothing: without the six trailing spaces the end of the file's name
  // would remain behind the new bar. The bar for 9/10 has 21 cells, as 21.6 is rounded down.
  view.SetLabel(MainLabel::lbprogress, u"进度:10/10");
  const std::string nine = "进度:9/10 [#####################...]";
  const std::string ten = "进度:10/10 [########################]";
  // The line with the file's name took 43 columns, the last one takes 37.
  EXPECT_EQ(out.str(), "\r" + nine + "\r" + nine + "  a.bin" + "\r" + ten + std::string(6, ' '));
}

// Columns of the test's texts: ASCII one, the three-byte CJK characters two.
int Width(const std::string& utf8) {
  int width = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    // A plain char may be signed, and bytes from 0x80 up would then compare as negative numbers.
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) ++width;
    // Only the first byte of a three-byte character counts; its continuation bytes lie between
    // 0x80 and 0xBF and match neither test.
    if (byte >= 0xE0) width += 2;
  }
  return width;
}

TEST(TerminalView, LongNameIsCutFromTheLeftToFitTheTerminal) {
  std::ostringstream out;
  std::istringstream in;
  FakeClock clock;
  // Uncut, the last line would take 121 columns: 35 for label and bar, 58 for the name with its
  // two spaces and 28 for bytes and speed. With 99 to use, 34 remain for the name.
  TerminalView view(out, in, Terminal(100), std::nullopt, nullptr, clock.Reader());
  view.SetLabel(MainLabel::lbprogress, u"进度:1/1");
  view.ShowDownload(u"很长的文件夹名字\\又一层文件夹\\很长的文件名字很长很长.bin", 0, std::nullopt);
  clock.now += 2s;
  view.ShowDownload(u"很长的文件夹名字\\又一层文件夹\\很长的文件名字很长很长.bin", 4096, 8192);
  const std::string all = out.str();
  // The text after the last carriage return is the line as it stands on the screen.
  const std::string last = all.substr(all.rfind('\r') + 1);
  EXPECT_THAT(last, StartsWith("进度:1/1 ["));
  // The two spaces before the dots tell the mark of a shortened name from the unfilled cells of a
  // bar.
  EXPECT_THAT(last, HasSubstr("  ...")) << last;
  EXPECT_THAT(last, HasSubstr("很长很长.bin  4.0 KiB/8.0 KiB  2.0 KiB/s")) << last;
  // One column less than the terminal has, since a full line could wrap and a carriage return
  // would then no longer reach its start.
  EXPECT_LE(Width(last), 99) << last;
}

struct ColourCase {
  const char* name;
  bool colours;
  bool escapes;
};
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class Colours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Colours, OnlyWhenAsked) {
  std::ostringstream out;
  // The refused first line makes the view ask twice, so the repeated prompt is covered as well as
  // the caption, title, bar and question.
  std::istringstream in("x\nn\n");
  TerminalSettings settings = Terminal();
  settings.colours = GetParam().colours;
  TerminalView view(out, in, settings, std::nullopt, nullptr);
  view.SetCaption(u"自动更新");
  view.SetLabel(MainLabel::lbtitle, u"标题");
  view.SetLabel(MainLabel::lbprogress, u"进度:1/2");
  EXPECT_FALSE(view.AskYesNo(u"问题"));
  EXPECT_EQ(out.str().find('\x1b') != std::string::npos, GetParam().escapes) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("问题"));
}

INSTANTIATE_TEST_SUITE_P(TerminalView, Colours,
                         ::testing::Values(ColourCase{"On", true, true}, ColourCase{"Off", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ColoursWantedCase {
  const char* name;
  bool terminal;
  // This and the next field may be null, as std::getenv returns for a variable that is not set.
  const char* term;
  const char* no_color;
  bool wanted;
};
void PrintTo(const ColoursWantedCase& c, std::ostream* os) { *os << c.name; }

class WantsColours : public ::testing::TestWithParam<ColoursWantedCase> {};

TEST_P(WantsColours, FromTerminalTermAndNoColor) {
  const auto& c = GetParam();
  EXPECT_EQ(ColoursWanted(c.terminal, c.term, c.no_color), c.wanted);
}

// Colours need a terminal, a TERM other than "dumb" and no NO_COLOR value. An empty NO_COLOR
// counts as not set.
INSTANTIATE_TEST_SUITE_P(
    TerminalView, WantsColours,
    ::testing::Values(ColoursWantedCase{"Terminal", true, "xterm-256color", nullptr, true},
                      ColoursWantedCase{"NotATerminal", false, "xterm-256color", nullptr, false},
                      ColoursWantedCase{"DumbTerminal", true, "dumb", nullptr, false},
                      ColoursWantedCase{"NoTerm", true, nullptr, nullptr, false},
                      ColoursWantedCase{"NoColorSet", true, "screen", "1", false},
                      ColoursWantedCase{"NoColorEmpty", true, "screen", "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalView, OpeningIsShownAndHandedOn) {
  std::ostringstream out;
  std::istringstream in;
  std::vector<std::u16string> opened;
  // The opener records what it receives, which shows that the address is passed on as well as
  // printed.
  TerminalView view(out, in, Pipe(), std::nullopt, [&](const std::u16string& t) { opened.push_back(t); });
  view.OpenWithShell(u"http://example.com/patch.zip");
  EXPECT_EQ(out.str(), "打开: http://example.com/patch.zip\n");
  EXPECT_EQ(opened, std::vector<std::u16string>{u"http://example.com/patch.zip"});
}

}  // namespace
}  // namespace update
