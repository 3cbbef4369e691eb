/*
 * Checks Inflate and InflateBody on bodies compressed here and then cut, spoiled or extended at
 * known places. The tests pin down how the two codings differ: gzip keeps whatever inflated before
 * the damage, while deflate is accepted only when complete. Others cover the output cap and the
 * line between an empty stream and a body that is not encoded. Where that outcome matters the
 * tests call InflateBody, because Inflate gives nullopt for both kinds of failure.
 */
#include "gzip/inflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "testing/compression.h"

namespace update {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::Compress;
using testing::Deflater;
using testing::kGzipWindow;
using testing::kRawWindow;
using testing::kZlibWindow;
using testing::SampleContent;

// A change made to a compressed body before it is inflated.
using Damage = std::function<void(Bytes&)>;

// One body that must still give its whole content after the damage is applied.
struct WholeCase {
  const char* name;
  ContentCoding coding;
  int window_bits;  // how the body was made
  Damage damage;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

// Lets undamaged rows go through the same call as the damaged ones.
void Intact(Bytes&) {}
// Counts from 1, the last byte; 0 would index past the end. In a gzip body 8 is the first byte of
// the CRC-32 and 1 the last of the length. XOR with a nonzero value is certain to change the byte.
void FlipByteFromEnd(Bytes& b, std::size_t from_end) { b[b.size() - from_end] ^= 0x5A; }
void CutFromEnd(Bytes& b, std::size_t n) { b.resize(b.size() - n); }

class InflateWhole : public ::testing::TestWithParam<WholeCase> {};

// The 200,000 bytes make the output buffer grow: when the compressed body is under 65,536 bytes,
// the buffer doubles twice to 262,144 and is then cut to size. An empty optional compares unequal
// to the content, so a failure to decode fails here too.
TEST_P(InflateWhole, GivesAllContent) {
  const auto& c = GetParam();
  const Bytes content = SampleContent(200'000);
  Bytes body = Compress(content, c.window_bits);
  c.damage(body);
  EXPECT_EQ(Inflate(body, c.coding), content);
}

// Cutting 3 bytes leaves the CRC-32 and one byte of the length, so the stream stops inside its
// trailer. The deflate rows are undamaged because that coding has no tolerance for it; the raw one
// is reached only after the attempt as zlib-wrapped has failed.
INSTANTIATE_TEST_SUITE_P(
    Gzip, InflateWhole,
    ::testing::Values(
        WholeCase{"GzipTrailerIntact", ContentCoding::kGzip, kGzipWindow, Intact},
        WholeCase{"GzipWrongCrc", ContentCoding::kGzip, kGzipWindow, [](Bytes& b) { FlipByteFromEnd(b, 8); }},
        WholeCase{"GzipWrongLength", ContentCoding::kGzip, kGzipWindow, [](Bytes& b) { FlipByteFromEnd(b, 1); }},
        WholeCase{"GzipTrailerCut", ContentCoding::kGzip, kGzipWindow, [](Bytes& b) { CutFromEnd(b, 8); }},
        WholeCase{"GzipTrailerPartlyCut", ContentCoding::kGzip, kGzipWindow, [](Bytes& b) { CutFromEnd(b, 3); }},
        WholeCase{"DeflateZlibWrapped", ContentCoding::kDeflate, kZlibWindow, Intact},
        WholeCase{"DeflateRaw", ContentCoding::kDeflate, kRawWindow, Intact}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, GzipHeaderWithFileName) {
  const Bytes content = SampleContent(10'000);
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(const_cast<char*>("page.html"));
  const Bytes body = Compress(content, kGzipWindow, &header);
  // Confirms that the header carries the name flag, so the decoder really has a name to skip.
  ASSERT_EQ(body[3], 0x08);
  EXPECT_EQ(Inflate(body, ContentCoding::kGzip), content);
}

// Bodies made of two pieces, the first flushed to a byte boundary, so that
// damage right after it leaves exactly the first piece decodable.
struct TwoPieces {
  // The size must be taken between the two writes. A full flush ends on a byte boundary and also
  // resets the compressor's history, so the second piece does not refer back to the first.
  explicit TwoPieces(int window_bits) {
    Deflater deflater(window_bits);
    first_end = deflater.Write(first, Z_FULL_FLUSH).Output().size();
    body = deflater.Write(second, Z_FINISH).Output();
  }
  const Bytes first = SampleContent(50'000, 1);
  const Bytes second = SampleContent(50'000, 2);
  Bytes body;
  // The length of the first piece's compressed bytes, header included, and so the index where the
  // second piece's begin.
  std::size_t first_end = 0;
};

TEST(InflateGzipPart, CorruptDataGivesWhatInflatedBefore) {
  TwoPieces pieces(kGzipWindow);
  // Deflate reads a block's header from the low bits: the lowest is 1 for final, and the next two
  // are 11, the reserved type. zlib rejects that before giving any byte of the second piece.
  pieces.body[pieces.first_end] = 0xFF;  // a final block of the reserved type
  EXPECT_EQ(Inflate(pieces.body, ContentCoding::kGzip), pieces.first);
}

TEST(InflateGzipPart, CutStreamGivesWhatInflated) {
  const TwoPieces pieces(kGzipWindow);
  const std::span<const std::uint8_t> body(pieces.body);
  EXPECT_EQ(Inflate(body.first(pieces.first_end), ContentCoding::kGzip), pieces.first);

  // Cuts midway through the second piece: with a first piece ending at 20,000 in a body of 40,000,
  // this takes 30,000 bytes. How much inflates from them depends on the compression, so the checks
  // below set only bounds and require a true prefix of the content.
  const auto halfway = Inflate(body.first((pieces.first_end + body.size()) / 2), ContentCoding::kGzip);
  ASSERT_TRUE(halfway);
  Bytes content = pieces.first;
  content.insert(content.end(), pieces.second.begin(), pieces.second.end());
  EXPECT_GT(halfway->size(), pieces.first.size());
  EXPECT_LT(halfway->size(), content.size());
  EXPECT_TRUE(std::equal(halfway->begin(), halfway->end(), content.begin()));
}

// A labelled deflate body is taken only when it decodes completely: a cut
// or corrupt one, or one with bytes after its end, is used as it came,
// never as half-decoded junk.
class InflateDeflatePart : public ::testing::TestWithParam<int> {};

TEST_P(InflateDeflatePart, ThatDoesNotDecodeCompletelyIsNotDeflate) {
  TwoPieces pieces(GetParam());
  // The intact body must decode first, or the refusals below could pass for a body that was never
  // valid.
  EXPECT_EQ(Inflate(pieces.body, ContentCoding::kDeflate), [&] {
    Bytes content = pieces.first;
    content.insert(content.end(), pieces.second.begin(), pieces.second.end());
    return content;
  }());
  const std::span<const std::uint8_t> body(pieces.body);
  // The cut lies on a flush boundary, so the input runs out without an error; it is refused only
  // because the stream's end was not reached.
  EXPECT_EQ(InflateBody(body.first(pieces.first_end), ContentCoding::kDeflate).outcome, InflateOutcome::kNotEncoded);
  // Even one byte short is refused: in the zlib form that byte belongs only to the closing
  // checksum, with the content already complete.
  EXPECT_EQ(InflateBody(body.first(body.size() - 1), ContentCoding::kDeflate).outcome, InflateOutcome::kNotEncoded);
  // A separate copy, so that the span above still views the unextended body.
  Bytes with_junk = pieces.body;
  with_junk.push_back('x');
  EXPECT_EQ(InflateBody(with_junk, ContentCoding::kDeflate).outcome, InflateOutcome::kNotEncoded);
  // Comes last because it changes the very bytes that the span views and the copy was made from.
  pieces.body[pieces.first_end] = 0xFF;
  EXPECT_EQ(InflateBody(pieces.body, ContentCoding::kDeflate).outcome, InflateOutcome::kNotEncoded);
}

// Both forms are needed because decoding tries zlib first, then raw: a damaged body has to be
// turned down by both attempts.
INSTANTIATE_TEST_SUITE_P(Gzip, InflateDeflatePart, ::testing::Values(kZlibWindow, kRawWindow),
                         [](const auto& info) { return info.param == kZlibWindow ? "Zlib" : "Raw"; });

struct NothingCase {
  const char* name;
  Bytes body;
  ContentCoding coding;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class InflateNothing : public ::testing::TestWithParam<NothingCase> {};

TEST_P(InflateNothing, GivesNothing) {
  const auto& c = GetParam();
  EXPECT_EQ(Inflate(c.body, c.coding), std::nullopt);
}

// The three-byte row starts like gzip but ends inside the header, so nothing is inflated. The zlib
// row shows that the gzip setting accepts only a gzip header and does not detect the other
// wrapper.
INSTANTIATE_TEST_SUITE_P(
    Gzip, InflateNothing,
    ::testing::Values(
        NothingCase{"HtmlPage", BytesOf("<html><body>not compressed at all</body></html>\r\n"), ContentCoding::kGzip},
        NothingCase{"EmptyBody", {}, ContentCoding::kGzip},
        NothingCase{"HeaderStartOnly", {0x1F, 0x8B, 0x08}, ContentCoding::kGzip},
        NothingCase{"ZlibWrappedIsNotGzip", Compress(BytesOf("some text"), kZlibWindow), ContentCoding::kGzip},
        NothingCase{"TextLabelledDeflate", BytesOf("plain text, not deflate at all"), ContentCoding::kDeflate}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, BodyOverTheCapGivesNothing) {
  const Bytes content(4 * 1024 * 1024, 'z');
  const Bytes gzip = Compress(content, kGzipWindow);
  const Bytes raw = Compress(content, kRawWindow);
  ASSERT_LT(gzip.size(), 64 * 1024u);  // a bomb: small body, large content

  EXPECT_EQ(Inflate(gzip, ContentCoding::kGzip, content.size()), content);
  // With a cap of 4,194,303 the buffer may reach 4,194,304 bytes, one past the cap. That one byte
  // too many is what marks the content as too large, while the call above ends exactly at its cap.
  EXPECT_EQ(Inflate(gzip, ContentCoding::kGzip, content.size() - 1), std::nullopt);
  EXPECT_EQ(Inflate(gzip, ContentCoding::kGzip, 1024 * 1024), std::nullopt);
  EXPECT_EQ(Inflate(raw, ContentCoding::kDeflate, content.size()), content);
  EXPECT_EQ(Inflate(raw, ContentCoding::kDeflate, content.size() - 1), std::nullopt);
}

// An empty member is an empty body, not its compressed bytes.
TEST(Inflate, StreamOfNothingIsTheEmptyBody) {
  // These streams are complete, and reaching the end is what makes zero bytes of output a success.
  for (const auto& [coding, window] : {std::pair{ContentCoding::kGzip, kGzipWindow},
                                       std::pair{ContentCoding::kDeflate, kZlibWindow},
                                       std::pair{ContentCoding::kDeflate, kRawWindow}}) {
    const InflateResult result = InflateBody(Compress({}, window), coding);
    EXPECT_EQ(result.outcome, InflateOutcome::kInflated) << window;
    EXPECT_TRUE(result.bytes.empty()) << window;
  }
}

TEST(Inflate, OverTheCapIsToldApartFromNotEncoded) {
  const Bytes bomb = Compress(Bytes(2 * 1024 * 1024, 0), kGzipWindow);
  EXPECT_EQ(InflateBody(bomb, ContentCoding::kGzip, 1024 * 1024).outcome, InflateOutcome::kTooLarge);
  // The excess shows in the zlib attempt and is returned at once; going on to the raw attempt
  // could turn it into a plain "not encoded".
  EXPECT_EQ(InflateBody(Compress(Bytes(2 * 1024 * 1024, 0), kZlibWindow), ContentCoding::kDeflate, 1024 * 1024).outcome,
            InflateOutcome::kTooLarge);
}

}  // namespace
}  // namespace update
