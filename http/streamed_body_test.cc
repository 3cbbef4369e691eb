#include "http/streamed_body.h"

#include <gtest/gtest.h>

#include "platform/text_stream.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

TEST(StreamedBody, FindsThePhraseAcrossPiecesInEitherEncoding) {
  for (const char16_t* charset : {u"GBK", u"UTF-8"}) {
    const auto phrase = EncodeText(u"当前访问疑似黑客攻击", charset);
    std::vector<std::uint8_t> body(100000, 'x');
    body.insert(body.begin() + 70001, phrase.begin(), phrase.end());
    testing::TempFolder dir;
    StreamedBody streamed(dir / u"body");
    // Pieces of 7 bytes: the phrase is cut by several seams.
    for (std::size_t at = 0; at < body.size(); at += 7) {
      ASSERT_TRUE(streamed.Add(std::span(body).subspan(at, std::min<std::size_t>(7, body.size() - at))));
    }
    streamed.Finish();
    EXPECT_TRUE(streamed.HoldsAttackPhrase());
    EXPECT_FALSE(streamed.Whole());
    EXPECT_EQ(streamed.Head().size(), StreamedBody::kHeadBytes);
    EXPECT_EQ(streamed.Size(), body.size());
    EXPECT_EQ(dir.Read(u"body"), std::string(body.begin(), body.end()));
  }
}

TEST(StreamedBody, OrdinaryBodyHoldsNoPhraseAndUnwritableFileRaises) {
  testing::TempFolder dir;
  StreamedBody streamed(dir / u"body");
  const std::vector<std::uint8_t> text(1000, 'a');
  EXPECT_TRUE(streamed.Add(text));
  EXPECT_FALSE(streamed.HoldsAttackPhrase());
  EXPECT_TRUE(streamed.Whole());
  EXPECT_THROW(StreamedBody(dir / u"missing\\\\body"), std::exception);
}

}  // namespace
}  // namespace update
