#include "http/streamed_body.h"

#include <gtest/gtest.h>

#include "platform/text/text_stream.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

// Anywhere in a long body: in its head (scanned once the body outgrows it),
// across the head's end, or after it.
TEST(StreamedBody, FindsThePhraseAcrossPiecesInEitherEncoding) {
  for (const auto& [at, charset] : std::vector<std::pair<std::size_t, const char16_t*>>{
           {100, u"GBK"}, {65530, u"UTF-8"}, {70001, u"GBK"}, {70001, u"UTF-8"}}) {
    const auto phrase = EncodeText(u"当前访问疑似黑客攻击", charset);
    std::vector<std::uint8_t> body(100000, 'x');
    body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), phrase.begin(), phrase.end());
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

// The checksum summed on the way is the file's own whenever it is given,
// and it is not given when the file holds more than this body.
TEST(StreamedBody, SummedChecksumIsTheFilesOwnOrNothing) {
  const std::vector<std::uint8_t> first(3000, 'k');
  const std::vector<std::uint8_t> body(200000, 'b');
  struct Case {
    const char* what;
    std::uint64_t kept;
    StreamedBody::Use use;
    bool known;
  };
  for (const Case& c : {Case{"whole", 0, StreamedBody::Use::kWhole, true},
                        Case{"whole again over kept bytes", 3000, StreamedBody::Use::kWhole, true},
                        Case{"continuation", 3000, StreamedBody::Use::kContinuation, false},
                        Case{"not the file", 3000, StreamedBody::Use::kNotTheFile, false}}) {
    testing::TempFolder dir;
    dir.Write(u"body", std::string(first.begin(), first.end()));
    StreamedBody streamed(dir / u"body", c.kept);
    ASSERT_TRUE(streamed.Take(c.use)) << c.what;
    for (std::size_t at = 0; at < body.size(); at += 4099) {
      ASSERT_TRUE(streamed.Add(std::span(body).subspan(at, std::min<std::size_t>(4099, body.size() - at))));
    }
    streamed.Finish();
    EXPECT_EQ(streamed.FileCRC32().has_value(), c.known) << c.what;
    if (c.known) {
      EXPECT_EQ(*streamed.FileCRC32(), update::FileCRC32(dir / u"body", 1024)) << c.what;
    }
  }
}

}  // namespace
}  // namespace update
