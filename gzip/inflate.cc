#include "gzip/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace update {
namespace {

constexpr int kGzipWindow = 16 + MAX_WBITS;
constexpr int kZlibWindow = MAX_WBITS;
constexpr int kRawWindow = -MAX_WBITS;

constexpr std::size_t kFirstOutputSize = 64 * 1024;
// zlib counts input and output in uInt.
constexpr std::size_t kLargestChunk = std::numeric_limits<uInt>::max();

class InflateStream {
 public:
  explicit InflateStream(int window_bits) { ready_ = inflateInit2(&stream_, window_bits) == Z_OK; }
  ~InflateStream() {
    if (ready_) inflateEnd(&stream_);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  [[nodiscard]] bool Ready() const { return ready_; }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

struct Pass {
  InflateResult result;
  bool stream_ended = false;  // the stream's own end was reached
  bool input_left = false;    // bytes followed the stream's end
};

// One pass over the whole body. The output grows as needed up to one byte
// past the cap, which is how a body over the cap is told from one exactly at it.
Pass InflateWithWindow(std::span<const std::uint8_t> body, int window_bits, std::size_t cap) {
  InflateStream inflater(window_bits);
  if (!inflater.Ready()) return {};
  z_stream& z = inflater.Stream();

  const std::size_t limit = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
  // The body's own size bounds the first block: never a size the sender
  // merely announced, and never more than the cap.
  std::vector<std::uint8_t> out(std::min(limit, std::max(kFirstOutputSize, body.size())));
  std::size_t consumed = 0;
  std::size_t produced = 0;
  Pass pass;
  for (;;) {
    if (z.avail_in == 0 && consumed < body.size()) {
      z.next_in = const_cast<Bytef*>(body.data() + consumed);
      z.avail_in = static_cast<uInt>(std::min(body.size() - consumed, kLargestChunk));
    }
    if (produced == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(limit, out.size() * 2));
    }
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(std::min(out.size() - produced, kLargestChunk));
    const uInt offered_in = z.avail_in;
    const uInt offered_out = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    consumed += offered_in - z.avail_in;
    produced += offered_out - z.avail_out;
    if (rc == Z_STREAM_END) {
      pass.stream_ended = true;
      pass.input_left = consumed < body.size();
      break;
    }
    // Corrupt data (a wrong trailer included): keep what inflated before it.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // Output room left over means the input is used up: a stream cut short
    // (a trailer dropped, say) ends here normally.
    if (z.avail_out > 0 && z.avail_in == 0 && consumed == body.size()) break;
  }

  if (produced > cap) {
    pass.result.outcome = InflateOutcome::kTooLarge;
    return pass;
  }
  if (produced == 0 && !pass.stream_ended) return pass;
  out.resize(produced);
  pass.result = {InflateOutcome::kInflated, std::move(out)};
  return pass;
}

InflateResult InflateGzip(std::span<const std::uint8_t> body, std::size_t cap) {
  return InflateWithWindow(body, kGzipWindow, cap).result;
}

// Only a stream that decodes to its very end counts as deflate.
InflateResult InflateDeflate(std::span<const std::uint8_t> body, std::size_t cap) {
  for (const int window_bits : {kZlibWindow, kRawWindow}) {
    Pass pass = InflateWithWindow(body, window_bits, cap);
    if (pass.result.outcome == InflateOutcome::kTooLarge) return std::move(pass.result);
    if (pass.stream_ended && !pass.input_left) return std::move(pass.result);
  }
  return {};
}

}  // namespace

InflateResult InflateBody(std::span<const std::uint8_t> body, ContentCoding coding, std::size_t cap) {
  try {
    return coding == ContentCoding::kGzip ? InflateGzip(body, cap) : InflateDeflate(body, cap);
  } catch (const std::bad_alloc&) {
    return {InflateOutcome::kTooLarge, {}};
  }
}

std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> body, ContentCoding coding,
                                                 std::size_t cap) {
  InflateResult result = InflateBody(body, coding, cap);
  if (result.outcome != InflateOutcome::kInflated) return std::nullopt;
  return std::move(result.bytes);
}

}  // namespace update
