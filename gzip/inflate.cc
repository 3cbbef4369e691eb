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

enum class Outcome { kInflated, kNothing, kTooLarge };

struct Inflated {
  Outcome outcome = Outcome::kNothing;
  std::vector<std::uint8_t> bytes;
};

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

// One pass over the whole body. The output grows as needed up to one byte
// past the cap, which is how a body over the cap is told from one exactly at it.
Inflated InflateWithWindow(std::span<const std::uint8_t> body, int window_bits, std::size_t cap) {
  InflateStream inflater(window_bits);
  if (!inflater.Ready()) return {};
  z_stream& z = inflater.Stream();

  const std::size_t limit = cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1;
  std::vector<std::uint8_t> out(std::min(limit, std::max(kFirstOutputSize, body.size() * 2)));
  std::size_t consumed = 0;
  std::size_t produced = 0;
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
    if (rc == Z_STREAM_END) break;
    // Corrupt data (a wrong trailer included): keep what inflated before it.
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    // Output room left over means the input is used up: a stream cut short
    // (a trailer dropped, say) ends here normally.
    if (z.avail_out > 0 && z.avail_in == 0 && consumed == body.size()) break;
  }

  if (produced > cap) return {Outcome::kTooLarge, {}};
  if (produced == 0) return {};
  out.resize(produced);
  return {Outcome::kInflated, std::move(out)};
}

Inflated InflateDeflate(std::span<const std::uint8_t> body, std::size_t cap) {
  Inflated wrapped = InflateWithWindow(body, kZlibWindow, cap);
  if (wrapped.outcome != Outcome::kNothing) return wrapped;
  return InflateWithWindow(body, kRawWindow, cap);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> body, ContentCoding coding,
                                                 std::size_t cap) {
  try {
    Inflated result = coding == ContentCoding::kGzip ? InflateWithWindow(body, kGzipWindow, cap)
                                                     : InflateDeflate(body, cap);
    if (result.outcome != Outcome::kInflated) return std::nullopt;
    return std::move(result.bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace update
