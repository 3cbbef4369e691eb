#pragma once

// Compressed test data, made with zlib itself.
#include <zlib.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace update::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kGzipWindow = 16 + MAX_WBITS;
inline constexpr int kZlibWindow = MAX_WBITS;
inline constexpr int kRawWindow = -MAX_WBITS;

// Compresses in pieces, so a test knows where a flushed piece ends.
class Deflater {
 public:
  explicit Deflater(int window_bits, gz_header* header = nullptr) {
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK ||
        (header && deflateSetHeader(&z_, header) != Z_OK)) {
      throw std::runtime_error("deflateInit2");
    }
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Z_FULL_FLUSH ends the piece on a byte boundary; Z_FINISH ends the stream.
  Deflater& Write(const Bytes& data, int flush) {
    z_.next_in = const_cast<Bytef*>(data.data());
    z_.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
      std::uint8_t chunk[16384];
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      rc = deflate(&z_, flush);
      out_.insert(out_.end(), chunk, chunk + (sizeof chunk - z_.avail_out));
    } while (z_.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return *this;
  }

  [[nodiscard]] const Bytes& Output() const { return out_; }

 private:
  z_stream z_{};
  Bytes out_;
};

inline Bytes Compress(const Bytes& data, int window_bits, gz_header* header = nullptr) {
  Deflater deflater(window_bits, header);
  return deflater.Write(data, Z_FINISH).Output();
}

// Text-like bytes that compress, but not to nothing.
inline Bytes SampleContent(std::size_t size, unsigned seed = 1) {
  static constexpr char kLetters[] = "abcdefghij <>/=\"\n0123";
  std::minstd_rand random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(kLetters[random() % (sizeof kLetters - 1)]);
  return bytes;
}

inline Bytes BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The same for text, as a server's response body.
inline std::string CompressText(const std::string& text, int window_bits) {
  const Bytes bytes = Compress(BytesOf(text), window_bits);
  return {bytes.begin(), bytes.end()};
}

}  // namespace update::testing
