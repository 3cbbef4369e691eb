/*
 * Writes a body to disk in large blocks while taking its head, size, checksum and phrase scan from
 * the same pieces. Take comes before the first Add and settles whether the bytes reach the file
 * and whether a checksum is summed; Finish writes what is still pending and closes the file. A
 * failure in Take or Add is final: later calls of either return false at once.
 */
#include "http/streamed_body.h"

#include <algorithm>
#include <functional>

#include "platform/errors/error.h"
#include "platform/text/text_stream.h"

namespace update {

namespace {

constexpr std::size_t kWriteBytes = 1 << 20;

const std::vector<std::vector<std::uint8_t>>& AttackPhrases() {
  static const std::vector<std::vector<std::uint8_t>> phrases = [] {
    std::vector<std::vector<std::uint8_t>> encoded;
    for (const char16_t* charset : {u"GBK", u"UTF-8"}) encoded.push_back(EncodeText(u"当前访问疑似黑客攻击", charset));
    return encoded;
  }();
  return phrases;
}

}  // namespace

// file_ is declared before kept_ and so is built first; its mode has to come from the parameter.
StreamedBody::StreamedBody(const std::u16string& path, std::uint64_t kept)
    : file_(path, kept > 0 ? WriteMode::kAppend : WriteMode::kReplace), phrases_(AttackPhrases()), kept_(kept) {
  // Bytes beyond the kept ones (from an attempt that was cut) are not part
  // of what this response continues.
  if (kept_ > 0) file_.CutTo(kept_);
  pending_.reserve(kWriteBytes);
}

bool StreamedBody::Take(Use use) {
  if (failed_) return false;
  try {
    if (use == Use::kWhole && kept_ > 0) file_.CutTo(0);
  } catch (const std::exception& e) {
    failed_ = true;
    write_failure_ = DescriptionOf(e);
    return false;
  }
  discarded_ = use == Use::kNotTheFile;
  whole_file_ = use == Use::kWhole;
  return true;
}

void StreamedBody::Flush() {
  // Unwanted bytes skip the write but are still cleared, so the buffer does not grow with the
  // body.
  if (!discarded_) file_.Write(pending_.data(), pending_.size());
  pending_.clear();
}

bool StreamedBody::Add(std::span<const std::uint8_t> piece) {
  if (failed_) return false;
  try {
    pending_.insert(pending_.end(), piece.begin(), piece.end());
    if (pending_.size() >= kWriteBytes) Flush();
  } catch (const std::exception& e) {
    failed_ = true;
    write_failure_ = DescriptionOf(e);
    return false;
  }
  // Read before size_ grows, to catch the one piece that takes the body past the head.
  const bool was_whole = Whole();
  if (head_.size() < kHeadBytes) {
    const std::size_t take = std::min(piece.size(), kHeadBytes - head_.size());
    head_.insert(head_.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(take));
  }
  size_ += piece.size();
  if (whole_file_) crc_.Add(piece.data(), piece.size());
  // A body kept whole is read as text, phrases and all: it is scanned only
  // once it grows beyond that, from its start.
  if (!attack_phrase_seen_ && !Whole()) {
    if (was_whole) {
      // head_ already holds the start of this piece. With 65530 bytes before and a piece of 7,
      // head_ has 65536, and only the first 65530 are scanned here; the other 6 would otherwise
      // stand twice in the seam and split a phrase.
      const std::size_t before = static_cast<std::size_t>(size_ - piece.size());
      Scan(std::span(head_).first(std::min(before, head_.size())));
    }
    Scan(piece);
  }
  return true;
}

void StreamedBody::Scan(std::span<const std::uint8_t> piece) {
  std::size_t longest = 0;
  for (const auto& phrase : phrases_) longest = std::max(longest, phrase.size());
  // A phrase across the seam of two pieces, then one inside this piece.
  std::vector<std::uint8_t> seam = carry_;
  // A phrase across the seam has at least one byte on each side, so longest - 1 bytes of each are
  // enough: 29 for the 30 bytes of UTF-8.
  seam.insert(seam.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(piece.size(), longest - 1)));
  for (const auto& phrase : phrases_) {
    const std::boyer_moore_horspool_searcher searcher(phrase.begin(), phrase.end());
    if (std::search(seam.begin(), seam.end(), searcher) != seam.end() ||
        std::search(piece.begin(), piece.end(), searcher) != piece.end()) {
      attack_phrase_seen_ = true;
    }
  }
  const std::size_t keep = longest - 1;
  if (piece.size() >= keep) {
    carry_.assign(piece.end() - static_cast<std::ptrdiff_t>(keep), piece.end());
  } else {
    carry_.insert(carry_.end(), piece.begin(), piece.end());
    // Short pieces add up: a carry of 28 and a piece of 7 make 35, of which the last 29 stay.
    if (carry_.size() > keep) carry_.erase(carry_.begin(), carry_.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

std::optional<std::u16string> StreamedBody::FileCRC32() const {
  if (!whole_file_ || failed_) return std::nullopt;
  return crc_.Text();
}

void StreamedBody::Finish() {
  try {
    Flush();
    file_.Close();
  } catch (const std::exception&) {
    // Makes FileCRC32 give nothing; the reason travels in the exception, not in WriteFailure.
    failed_ = true;
    throw;
  }
}

}  // namespace update
