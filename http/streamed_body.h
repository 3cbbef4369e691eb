#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "platform/files/file_system.h"

namespace update {

// A response body written to a file while it arrives. Only its head is kept
// in memory - enough to read a page-sized answer as text - and the bytes are
// scanned on the way for the phrase of the pages that firewalls serve in
// place of content, whatever the body's length.
class StreamedBody {
 public:
  // Bodies up to this size are kept whole and read as text as before.
  static constexpr std::size_t kHeadBytes = 64 * 1024;

  // Creates or empties the file, or with `kept` above 0 keeps its first
  // `kept` bytes (a body that this response may continue: see Take); raises
  // Error when it cannot.
  explicit StreamedBody(const std::u16string& path, std::uint64_t kept = 0);

  // What the response's body is to the file, decided from its head before
  // its first piece: the whole file, the part after the kept bytes, or not
  // the file at all (an error page in answer to a continued download, which
  // must not take the place of what was kept).
  enum class Use { kWhole, kContinuation, kNotTheFile };
  // False when the file cannot be made so, and then WriteFailure says why.
  bool Take(Use use);

  // Takes the next piece; false when the file cannot take it, and then
  // WriteFailure says why ("磁盘空间不足: <file>").
  bool Add(std::span<const std::uint8_t> piece);
  [[nodiscard]] const std::u16string& WriteFailure() const { return write_failure_; }
  // Raises Error when the file cannot be completed.
  void Finish();

  [[nodiscard]] std::uint64_t Size() const { return size_; }
  [[nodiscard]] bool Whole() const { return size_ <= kHeadBytes; }
  [[nodiscard]] const std::vector<std::uint8_t>& Head() const { return head_; }
  // The firewall's attack phrase, in GBK or UTF-8, somewhere in a body
  // longer than its head (one kept whole is read as text instead).
  [[nodiscard]] bool HoldsAttackPhrase() const { return attack_phrase_seen_; }
  // The CRC-32 of the file, summed as the bytes passed: known when the file
  // holds this body alone, from its start, every piece written.
  [[nodiscard]] std::optional<std::u16string> FileCRC32() const;

 private:
  void Scan(std::span<const std::uint8_t> piece);

  void Flush();

  FileWriter file_;
  std::vector<std::uint8_t> pending_;  // written in large pieces
  std::vector<std::uint8_t> head_;
  std::uint64_t size_ = 0;
  std::vector<std::vector<std::uint8_t>> phrases_;
  std::vector<std::uint8_t> carry_;  // the end of the last piece, for a phrase across pieces
  bool attack_phrase_seen_ = false;
  std::uint64_t kept_ = 0;
  bool discarded_ = false;  // Use::kNotTheFile
  bool whole_file_ = false;  // the file holds this body from its start
  RunningCRC32 crc_;
  bool failed_ = false;
  std::u16string write_failure_;
};

}  // namespace update
