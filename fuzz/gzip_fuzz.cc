// Response bodies labelled gzip or deflate: whatever arrives, and what zlib
// makes of the input itself, which must come back whole.
#include <zlib.h>

#include <optional>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gzip/gzip.h"
#include "gzip/inflate.h"
#include "platform/errors/error.h"

namespace update {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Kept small so that every run also meets the cap.
constexpr std::size_t kSmallCap = 4096;

// A body in any coding: the outcome agrees with the cap, and the cap is
// exact: a content of n bytes passes a cap of n and not one of n - 1.
void CheckBody(fuzz::Bytes body, ContentCoding coding, std::size_t cap) {
  const InflateResult result = InflateBody(body, coding, cap);
  const std::optional<ByteVector> content = Inflate(body, coding, cap);
  FUZZ_CHECK(content.has_value() == (result.outcome == InflateOutcome::kInflated));
  if (result.outcome != InflateOutcome::kInflated) {
    FUZZ_CHECK(result.bytes.empty());
    return;
  }
  FUZZ_CHECK(*content == result.bytes);
  FUZZ_CHECK(result.bytes.size() <= cap);
  const InflateResult at_size = InflateBody(body, coding, result.bytes.size());
  FUZZ_CHECK(at_size.outcome == InflateOutcome::kInflated && at_size.bytes == result.bytes);
  if (!result.bytes.empty()) {
    FUZZ_CHECK(InflateBody(body, coding, result.bytes.size() - 1).outcome == InflateOutcome::kTooLarge);
  }
}

// The gzip object's forms over the same body.
void CheckGzipObject(fuzz::Bytes body) {
  const gzip g;
  const ByteVector bytes = g.UnCompressBytes(body);
  if (body.size() <= 8) {
    FUZZ_CHECK(bytes.empty());
    bool raised = false;
    try {
      (void)g.UnCompressString(body);
    } catch (const Error&) {
      raised = true;
    }
    FUZZ_CHECK(raised);
    return;
  }
  const ByteVector less_trailer(body.begin(), body.end() - 8);
  const std::optional<ByteVector> inflated = Inflate(less_trailer, ContentCoding::kGzip);
  FUZZ_CHECK(bytes == (inflated && !inflated->empty() ? *inflated : less_trailer));
  const std::u16string text = g.UnCompressString(body);
  FUZZ_CHECK(text.size() == bytes.size() / 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    FUZZ_CHECK(text[i] == static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
}

ByteVector Compress(fuzz::Bytes data, int window_bits, int level) {
  z_stream z{};
  FUZZ_CHECK(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK);
  ByteVector out(deflateBound(&z, static_cast<uLong>(data.size())) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  FUZZ_CHECK(deflate(&z, Z_FINISH) == Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's gzip member (its trailer present or cut off), zlib stream or raw
// deflate of the data inflates to the data, at a cap of its size and not
// one byte less.
void CheckRoundTrip(fuzz::Bytes data, int form, int level) {
  const ByteVector expected(data.begin(), data.end());
  static constexpr int kWindows[] = {16 + MAX_WBITS, MAX_WBITS, -MAX_WBITS, 16 + MAX_WBITS};
  ByteVector body = Compress(data, kWindows[form], level);
  const ContentCoding coding = kWindows[form] > MAX_WBITS ? ContentCoding::kGzip : ContentCoding::kDeflate;
  if (form == 0 && !data.empty()) {
    // The gzip object, given the whole member, gives the content (a member
    // of nothing counts as one that does not decode).
    FUZZ_CHECK(gzip().UnCompressBytes(body) == expected);
  }
  if (form == 3) {
    // Without its trailer a member still gives its content; one of nothing
    // then is no gzip at all.
    if (data.empty()) return;
    body.resize(body.size() - 8);
  }
  const InflateResult result = InflateBody(body, coding, expected.size());
  FUZZ_CHECK(result.outcome == InflateOutcome::kInflated);
  FUZZ_CHECK(result.bytes == expected);
  if (!expected.empty()) {
    FUZZ_CHECK(InflateBody(body, coding, expected.size() - 1).outcome == InflateOutcome::kTooLarge);
  }
}

}  // namespace
}  // namespace update

// Every run frees a few large buffers (zlib's state, the output): a smaller
// quarantine than ASan's 256 MiB keeps them from costing most of the time,
// and still holds many runs' worth of freed memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// Input: a byte of options (the body's coding and cap; the form and level
// the body itself is compressed in), then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace update;
  if (size == 0) return 0;
  const std::uint8_t options = data[0];
  const fuzz::Bytes body(data + 1, size - 1);
  const ContentCoding coding = options & 1 ? ContentCoding::kDeflate : ContentCoding::kGzip;
  const std::size_t cap = options & 2 ? kSmallCap : kMaxInflatedSize;
  CheckBody(body, coding, cap);
  CheckGzipObject(body);
  CheckRoundTrip(body, (options >> 2) & 3, (options >> 4) % 10);
  return 0;
}
