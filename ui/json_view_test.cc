/*
 * Compares the exact bytes the JSON functions and JsonView write to a string stream, so field
 * order, escapes and line ends all count. The view tests cover the order of events, the default
 * answer, the detail field and the held end event.
 */
#include "ui/json_view.h"

#include <gtest/gtest.h>

#include <sstream>

#include "ui/json_text.h"

namespace update {
namespace {

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString(u"a\"b\\c\r\n\t\x01中"), "\"a\\\"b\\\\c\\r\\n\\t\\u0001\xE4\xB8\xAD\"");
}

// Written in pieces, a long text comes out as the whole literal would: no
// character pair split at a piece's end, every control escaped.
TEST(JsonString, WrittenInPiecesIsTheSameLiteral) {
  // Each round adds 7 units with the pair's first half at offset 4. After 4 leading units, index
  // 65535 is 65531 into the rounds, and 65531 mod 7 is 4.
  std::u16string text = u"pppp";  // puts a pair across the first piece's end
  while (text.size() < 200'000) text += u"a\x01\"\\\U0001F600中";
  // Fails at once if a changed text or piece size moves the pair off the boundary, where the test
  // would no longer prove anything.
  ASSERT_TRUE(text[65535] >= 0xD800 && text[65535] <= 0xDBFF);
  // The short sizes end just before the pair, inside it and just after it. At 65536 the text
  // itself ends in a lone half, which both functions must turn into the same replacement.
  for (const std::size_t size : {text.size(), std::size_t{65535}, std::size_t{65536}, std::size_t{65537}}) {
    const std::u16string_view part(text.data(), size);
    std::ostringstream out;
    WriteJsonString(out, part);
    EXPECT_EQ(out.str(), JsonString(part)) << size;
  }
}

TEST(JsonView, OneObjectPerLineInOrder) {
  std::ostringstream out;
  std::vector<std::u16string> opened;
  JsonView view(out, false, [&](const std::u16string& t) { opened.push_back(t); });
  view.SetCaption(u"自动更新");
  view.SetLabel(MainLabel::lbprogress, u"进度:1/2");
  // Has no line in the expected output; its effect shows only in Timers().
  view.SetTimer(MainTimer::Timer2, true);
  view.ShowMessage(u"无更新");
  EXPECT_FALSE(view.AskYesNo(u"问题"));
  view.OpenWithShell(u"http://example.com/p");
  view.EndProgram(1);
  EXPECT_EQ(out.str(),
            "{\"event\":\"caption\",\"text\":\"自动更新\"}\n"
            "{\"event\":\"label\",\"name\":\"lbprogress\",\"text\":\"进度:1/2\"}\n"
            "{\"event\":\"message\",\"text\":\"无更新\"}\n"
            "{\"event\":\"question\",\"text\":\"问题\",\"answer\":\"no\"}\n"
            "{\"event\":\"open\",\"target\":\"http://example.com/p\"}\n"
            "{\"event\":\"end\",\"exit\":1}\n");
  EXPECT_EQ(opened, std::vector<std::u16string>{u"http://example.com/p"});
  EXPECT_TRUE(view.Timers().Enabled(MainTimer::Timer2));
  EXPECT_FALSE(view.Timers().Enabled(MainTimer::Timer1));
}

TEST(JsonView, UnansweredQuestionIsYes) {
  std::ostringstream out;
  // The null opener is fine here, as nothing is opened.
  JsonView view(out, std::nullopt, nullptr);
  EXPECT_TRUE(view.AskYesNo(u"q"));
  EXPECT_EQ(out.str(), "{\"event\":\"question\",\"text\":\"q\",\"answer\":\"yes\"}\n");
}

TEST(JsonView, FailuresCarryTheirDetail) {
  std::ostringstream out;
  JsonView view(out, false, nullptr);
  view.ShowFailure(u"更新异常:操作超时", u"操作超时");
  EXPECT_FALSE(view.AskAfterFailure(u"未更新缓存,q", u"a\\b.txt: \"x\""));
  // An empty detail must leave the field out altogether, not write an empty one.
  view.ShowFailure(u"plain", u"");
  EXPECT_EQ(out.str(),
            "{\"event\":\"message\",\"text\":\"更新异常:操作超时\",\"detail\":\"操作超时\"}\n"
            "{\"event\":\"question\",\"text\":\"未更新缓存,q\",\"answer\":\"no\",\"detail\":\"a\\\\b.txt: \\\"x\\\"\"}\n"
            "{\"event\":\"message\",\"text\":\"plain\"}\n");
}

TEST(JsonView, AHeldEndComesAfterTheStartOfTheProgramRunAfterwards) {
  std::ostringstream out;
  JsonView view(out, false, nullptr);
  view.HoldEndEvent();
  view.ShowMessage(u"无更新");
  view.EndProgram(3);
  // The message alone is there: EndProgram wrote nothing while the end event was held.
  EXPECT_EQ(out.str(), "{\"event\":\"message\",\"text\":\"无更新\"}\n");
  view.ShowStart(u"/opt/app/a \"b\"");
  view.SendEndEvent(3);
  EXPECT_EQ(out.str(),
            "{\"event\":\"message\",\"text\":\"无更新\"}\n"
            "{\"event\":\"start\",\"target\":\"/opt/app/a \\\"b\\\"\"}\n"
            "{\"event\":\"end\",\"exit\":3}\n");
}

}  // namespace
}  // namespace update
