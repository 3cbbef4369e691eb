#include "ui/terminal_view.h"

#include <gtest/gtest.h>

#include <sstream>

namespace update {
namespace {

struct PromptCase {
  const char* name;
  std::string typed;
  bool expected;
};
void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class Prompt : public ::testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, TakesTheTypedAnswer) {
  std::ostringstream out;
  std::istringstream in(GetParam().typed);
  TerminalView view(out, in, true, std::nullopt, nullptr);
  EXPECT_EQ(view.AskYesNo(u"问题"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(TerminalView, Prompt,
                         ::testing::Values(PromptCase{"ChineseYes", "是\n", true},
                                           PromptCase{"ChineseNo", "否\n", false},
                                           PromptCase{"LetterNo", " N \n", false},
                                           PromptCase{"WordYes", "yes\n", true},
                                           PromptCase{"AsksAgainAfterOtherText", "maybe\nn\n", false},
                                           PromptCase{"ClosedInputIsYes", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TerminalView, GivenAnswerIsTakenWithoutReading) {
  std::ostringstream out;
  std::istringstream in("y\n");
  TerminalView view(out, in, true, false, nullptr);
  EXPECT_FALSE(view.AskYesNo(u"问题"));
  EXPECT_EQ(out.str(), "问题\n[否]\n");
}

TEST(TerminalView, NotInteractiveAnswersYes) {
  std::ostringstream out;
  std::istringstream in("n\n");
  TerminalView view(out, in, false, std::nullopt, nullptr);
  EXPECT_TRUE(view.AskYesNo(u"问题"));
}

TEST(TerminalView, ShowsTextsAsLines) {
  std::ostringstream out;
  std::istringstream in;
  TerminalView view(out, in, false, std::nullopt, nullptr);
  view.SetCaption(u"自动更新");
  view.SetLabel(MainLabel::lbtitle, u"更新为1.2版本");
  view.SetLabel(MainLabel::lbinfor, u"");
  view.ShowMessage(u"无更新");
  EXPECT_EQ(out.str(), "== 自动更新 ==\n标题: 更新为1.2版本\n无更新\n");
}

}  // namespace
}  // namespace update
