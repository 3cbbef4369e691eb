/*
 * Makes a patch by compressing the new file with the old one as zstd's reference, and applies it
 * by decoding against that same old file. Making maps both files, sizes the window to span them,
 * and streams the frame through a writer that keeps a running CRC for the closing trailer.
 * Applying takes pieces as they arrive: each is summed first and, until decoding fails, decoded
 * into the result file. The verdict waits for the end, because only the trailer can tell a damaged
 * patch from a wrong old file. The old file must stay mapped while a zstd context refers to it.
 */
#include "platform/patch/zstd_patch.h"

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_mapping.h"
#include "platform/files/file_system.h"

namespace update {
namespace {

// The trailer after the patch frame, a zstd skippable frame: magic, length
// of its content, then the old file's size (the window cap keeps patched
// files far below 4 GiB) and a CRC-32 of every byte of the patch before
// that CRC (all little-endian). Kept this short because it is paid on every
// patch, and patches of small changes are a few hundred bytes.
constexpr std::uint32_t kTrailerMagic = 0x184D2A5D;
constexpr std::size_t kTrailerContent = 4 + 4;
constexpr std::size_t kTrailerSize = 8 + kTrailerContent;
constexpr std::size_t kCrcSize = 4;
constexpr int kMinWindowLog = 10;  // ZSTD_WINDOWLOG_MIN
constexpr std::size_t kOutputBlock = 1 << 20;

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Starts at the highest byte and shifts it up as lower ones come in, so 08 00 00 00 reads as 8 on
// hosts of either byte order.
std::uint64_t GetLittleEndian(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// zlib's crc32 takes its length as a 32-bit count.
std::uint32_t ExtendCrc(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  // An empty range must not reach zlib: a vector without elements may give a null pointer, and
  // crc32 answers null with its starting value, which would lose the sum so far. Steps of 2^30
  // bytes fit uInt.
  while (size > 0) {
    const auto part = static_cast<uInt>(std::min<std::size_t>(size, 1U << 30));
    crc = static_cast<std::uint32_t>(::crc32(crc, data, part));
    data += part;
    size -= part;
  }
  return crc;
}

struct CCtxDeleter {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DCtxDeleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

void RaiseIfMemory(std::size_t code) {
  if (ZSTD_isError(code) && ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation) throw std::bad_alloc();
}

// The patch file as it is written: counts and sums its bytes.
class PatchWriter {
 public:
  explicit PatchWriter(std::u16string_view path) : file_(path) {}
  void Write(const std::uint8_t* data, std::size_t size) {
    file_.Write(data, size);
    crc_ = ExtendCrc(crc_, data, size);
    written_ += size;
  }
  // Must be the last call, once the frame is fully written, as it closes the file. An Error raised
  // here is caught in MakePatch and becomes kResultNotWritten.
  void WriteTrailer(std::uint64_t old_size) {
    std::array<std::uint8_t, kTrailerSize> trailer{};
    PutLittleEndian(&trailer[0], kTrailerMagic, 4);
    PutLittleEndian(&trailer[4], kTrailerContent, 4);
    PutLittleEndian(&trailer[8], old_size, 4);
    // The sum runs on over the trailer's first 12 bytes, so a changed magic, length or old size
    // shows as damage too.
    const std::uint32_t crc = ExtendCrc(crc_, trailer.data(), kTrailerSize - kCrcSize);
    PutLittleEndian(&trailer[kTrailerSize - kCrcSize], crc, 4);
    file_.Write(trailer.data(), trailer.size());
    file_.Close();
  }

 private:
  FileWriter file_;
  std::uint32_t crc_ = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  std::uint64_t written_ = 0;
};

// The context keeps a reference to old_bytes, not a copy, so the mapping must outlive it. The
// prefix also counts for one frame only, so a context set up here makes one patch.
std::unique_ptr<ZSTD_CCtx, CCtxDeleter> PatchCompressor(std::span<const std::uint8_t> old_bytes,
                                                         std::uint64_t new_size, int level, int window_log) {
  std::unique_ptr<ZSTD_CCtx, CCtxDeleter> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_CCtx* c = context.get();
  // The content checksum is what later exposes an old file of the right size with other bytes. The
  // pledged size must match what CompressInto feeds, or zstd refuses to end the frame.
  const std::size_t results[] = {
      ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level),
      ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, window_log),
      ZSTD_CCtx_setParameter(c, ZSTD_c_enableLongDistanceMatching, 1),
      ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1),
      ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1),
      ZSTD_CCtx_setPledgedSrcSize(c, new_size),
      ZSTD_CCtx_refPrefix(c, old_bytes.data(), old_bytes.size()),
  };
  for (const std::size_t result : results) {
    RaiseIfMemory(result);
    // Every value above lies in zstd's bounds: a refusal is a fault here.
    if (ZSTD_isError(result)) throw std::logic_error(ZSTD_getErrorName(result));
  }
  return context;
}

enum class Compressed { kDone, kCancelled };

Compressed CompressInto(ZSTD_CCtx* context, std::span<const std::uint8_t> new_bytes, PatchWriter& patch,
                        const PatchProgress& progress) {
  const std::size_t in_block = ZSTD_CStreamInSize();
  std::vector<std::uint8_t> out(ZSTD_CStreamOutSize());
  std::size_t offset = 0;
  for (;;) {
    // For an empty new file the first pass takes 0 bytes and is already the last, so a complete,
    // empty frame is still written.
    const std::size_t take = std::min(in_block, new_bytes.size() - offset);
    const bool last = offset + take == new_bytes.size();
    ZSTD_inBuffer input{new_bytes.data() + offset, take, 0};
    std::size_t remaining = 0;
    // One block of input can fill the output buffer more than once. A middle block is done when
    // its input is used up, the last one only when zstd returns 0: the end of the frame has been
    // flushed.
    do {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      remaining = ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      RaiseIfMemory(remaining);
      if (ZSTD_isError(remaining)) throw std::logic_error(ZSTD_getErrorName(remaining));
      patch.Write(out.data(), output.pos);
    } while (last ? remaining != 0 : input.pos < input.size);
    offset += take;
    // Asked after the last block as well, so a false there still cancels, although the whole frame
    // has been written.
    if (progress && !progress(offset)) return Compressed::kCancelled;
    if (last) return Compressed::kDone;
  }
}

}  // namespace

int PatchWindowLog(std::uint64_t old_size, std::uint64_t new_size) {
  // The last byte of the new file may copy from the first of the old one.
  const std::uint64_t reach = old_size + new_size;
  // Ends at the smallest power of two that covers both sizes: 512 + 513 = 1025 bytes give 11.
  // Stopping at 63 keeps the shift within 64 bits.
  int log = kMinWindowLog;
  while (log < 63 && (std::uint64_t{1} << log) < reach) ++log;
  return log;
}

std::optional<PatchFailure> MakePatch(std::u16string_view old_path, std::u16string_view new_path,
                                      std::u16string_view patch_path, const PatchMaking& making) {
  std::optional<ReadOnlyMapping> old_file;
  std::optional<ReadOnlyMapping> new_file;
  try {
    old_file.emplace(old_path);
  } catch (const Error&) {
    return PatchFailure::kOldFileUnreadable;
  }
  try {
    new_file.emplace(new_path);
  } catch (const Error&) {
    return PatchFailure::kNewFileUnreadable;
  }
  const auto old_bytes = old_file->Bytes();
  const auto new_bytes = new_file->Bytes();
  const int window_log = PatchWindowLog(old_bytes.size(), new_bytes.size());
  // Both limits are checked before the patch file is opened. zstd's own upper bound differs
  // between 32-bit and 64-bit builds, so a caller's cap may lie above it.
  if (window_log > making.window_log_cap || window_log > ZSTD_cParam_getBounds(ZSTD_c_windowLog).upperBound) {
    return PatchFailure::kWindowOverCap;
  }
  auto context = PatchCompressor(old_bytes, new_bytes.size(), making.level, window_log);
  std::optional<PatchFailure> failure;
  try {
    PatchWriter patch(patch_path);
    if (CompressInto(context.get(), new_bytes, patch, making.progress) == Compressed::kCancelled) {
      failure = PatchFailure::kCancelled;
    } else {
      patch.WriteTrailer(old_bytes.size());
      return std::nullopt;
    }
  } catch (const Error&) {
    failure = PatchFailure::kResultNotWritten;
  }
  // Reached by cancelling and by write errors alike. The writer was destroyed with the try block,
  // so it is gone before its file is removed.
  RemoveFileQuietly(patch_path);
  return failure;
}

// Once failure_ is set, Feed and Finish return it at once, which also keeps them off the context
// and the result file that a failed constructor never made.
class PatchApplier::State {
 public:
  State(std::u16string_view old_path, std::u16string_view result_path, int window_log_cap)
      : result_path_(result_path), output_(kOutputBlock) {
    try {
      old_file_.emplace(old_path);
    } catch (const Error&) {
      Fail(PatchFailure::kOldFileUnreadable);
      return;
    }
    context_.reset(ZSTD_createDCtx());
    if (!context_) throw std::bad_alloc();
    // The prefix serves only the first frame decoded, which is the patch frame; the trailer after
    // it needs none. A window_log_cap that zstd rejects ends in logic_error, not in a
    // PatchFailure.
    const auto old_bytes = old_file_->Bytes();
    // The mapped pages are the decoder's reference as they are: no copy.
    const std::size_t results[] = {
        ZSTD_DCtx_setParameter(context_.get(), ZSTD_d_windowLogMax, window_log_cap),
        ZSTD_DCtx_refPrefix(context_.get(), old_bytes.data(), old_bytes.size()),
    };
    for (const std::size_t result : results) {
      RaiseIfMemory(result);
      if (ZSTD_isError(result)) throw std::logic_error(ZSTD_getErrorName(result));
    }
    try {
      result_.emplace(result_path_);
    } catch (const Error&) {
      Fail(PatchFailure::kResultNotWritten);
    }
  }

  std::optional<PatchFailure> Feed(const std::uint8_t* data, std::size_t size) {
    if (failure_) return failure_;
    // Goes on after a decoding error, because the verdict needs the CRC of the whole patch.
    SumAllButLastCrc(data, size);
    if (!decode_failed_) Decode(data, size);
    return failure_;
  }

  std::optional<PatchFailure> Finish() {
    if (failure_) return failure_;
    if (const auto verdict = Verdict()) {
      Fail(*verdict);
      return failure_;
    }
    try {
      result_->Close();
    } catch (const Error&) {
      Fail(PatchFailure::kResultNotWritten);
    }
    return failure_;
  }

 private:
  // The decoder's own error is judged at the end, once the trailer tells
  // whether the patch arrived intact; only a window over the cap and a
  // result that cannot be written are final at once.
  void Decode(const std::uint8_t* data, std::size_t size) {
    ZSTD_inBuffer input{data, size, 0};
    bool output_full = true;
    // A full output buffer may mean the decoder holds more for this input.
    while (input.pos < input.size || output_full) {
      ZSTD_outBuffer output{output_.data(), output_.size(), 0};
      const std::size_t result = ZSTD_decompressStream(context_.get(), &output, &input);
      if (ZSTD_isError(result)) {
        RaiseIfMemory(result);
        if (ZSTD_getErrorCode(result) == ZSTD_error_frameParameter_windowTooLarge) {
          Fail(PatchFailure::kWindowOverCap);
        } else {
          decode_failed_ = true;
          // Unlike Fail, this leaves failure_ unset: later pieces are still summed and Verdict
          // names the cause.
          RemoveResult();
        }
        return;
      }
      if (!WriteResult(output.pos)) return;
      // zstd returns 0 when a frame is decoded and flushed. Later calls overwrite this, so at the
      // end it speaks for the last frame, the trailer.
      frames_done_ = result == 0;
      output_full = output.pos == output.size;
    }
  }

  bool WriteResult(std::size_t size) {
    if (size == 0) return true;
    try {
      result_->Write(output_.data(), size);
      return true;
    } catch (const Error&) {
      Fail(PatchFailure::kResultNotWritten);
      return false;
    }
  }

  // The CRC covers every byte but the last four, which are the CRC itself;
  // the last bytes are kept for the trailer.
  void SumAllButLastCrc(const std::uint8_t* data, std::size_t size) {
    total_ += size;
    // A piece of four bytes or more pushes out everything held back, which is summed first to keep
    // the file's order. Shorter pieces queue up: two of 3 bytes make 6, of which 2 are summed and
    // 4 stay.
    if (size >= kCrcSize) {
      crc_ = ExtendCrc(crc_, unsummed_.data(), unsummed_.size());
      crc_ = ExtendCrc(crc_, data, size - kCrcSize);
      unsummed_.assign(data + size - kCrcSize, data + size);
    } else {
      unsummed_.insert(unsummed_.end(), data, data + size);
      const std::size_t ready = unsummed_.size() > kCrcSize ? unsummed_.size() - kCrcSize : 0;
      crc_ = ExtendCrc(crc_, unsummed_.data(), ready);
      unsummed_.erase(unsummed_.begin(), unsummed_.begin() + static_cast<std::ptrdiff_t>(ready));
    }
    if (size >= kTrailerSize) {
      tail_.assign(data + size - kTrailerSize, data + size);
    } else {
      tail_.insert(tail_.end(), data, data + size);
      const std::size_t drop = tail_.size() > kTrailerSize ? tail_.size() - kTrailerSize : 0;
      tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
  }

  // The order of the checks matters. Damage comes first, as a broken patch makes the old size and
  // the decoder's result meaningless; only with a matching CRC can those two be blamed on the old
  // file.
  std::optional<PatchFailure> Verdict() const {
    if (tail_.size() < kTrailerSize) return PatchFailure::kDamagedPatch;
    const std::uint8_t* trailer = tail_.data();
    const bool well_formed = GetLittleEndian(trailer, 4) == kTrailerMagic &&
                             GetLittleEndian(trailer + 4, 4) == kTrailerContent &&
                             GetLittleEndian(trailer + kTrailerSize - kCrcSize, 4) == crc_;
    if (!well_formed) return PatchFailure::kDamagedPatch;
    // The patch is as it was made: what does not decode had the wrong old file.
    if (GetLittleEndian(trailer + 8, 4) != old_file_->Bytes().size()) return PatchFailure::kWrongReference;
    if (decode_failed_ || !frames_done_) return PatchFailure::kWrongReference;
    return std::nullopt;
  }

  void Fail(PatchFailure failure) {
    failure_ = failure;
    RemoveResult();
  }

  void RemoveResult() {
    if (result_) {
      try {
        result_->Close();
      } catch (const Error&) {
        // It goes anyway.
      }
      result_.reset();
    }
    RemoveFileQuietly(result_path_);
  }

  std::u16string result_path_;
  // Declared before context_, so it is destroyed after it and the prefix never points at unmapped
  // pages.
  std::optional<ReadOnlyMapping> old_file_;
  std::unique_ptr<ZSTD_DCtx, DCtxDeleter> context_;
  std::optional<FileWriter> result_;
  std::vector<std::uint8_t> output_;
  std::vector<std::uint8_t> unsummed_;  // the last bytes fed, up to a CRC's size
  std::vector<std::uint8_t> tail_;      // the last bytes fed, up to a trailer's size
  std::uint32_t crc_ = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
  std::uint64_t total_ = 0;
  bool decode_failed_ = false;
  bool frames_done_ = false;
  std::optional<PatchFailure> failure_;
};

PatchApplier::PatchApplier(std::u16string_view old_path, std::u16string_view result_path, int window_log_cap)
    : state_(std::make_unique<State>(old_path, result_path, window_log_cap)) {}

// Defined here because unique_ptr needs the full State to delete it, and the header only declares
// it.
PatchApplier::~PatchApplier() = default;

std::optional<PatchFailure> PatchApplier::Feed(const std::uint8_t* data, std::size_t size) {
  return state_->Feed(data, size);
}

std::optional<PatchFailure> PatchApplier::Finish() { return state_->Finish(); }

std::optional<PatchFailure> ApplyPatch(std::u16string_view old_path, std::u16string_view patch_path,
                                       std::u16string_view result_path, int window_log_cap) {
  PatchApplier applier(old_path, result_path, window_log_cap);
  std::optional<PatchFailure> failure;
  try {
    // Feed turns its own file errors into a PatchFailure, so an Error caught here comes from
    // reading the patch. After a failure the remaining blocks are read but not fed.
    ReadFileInBlocks(patch_path, std::size_t{1} << 18, [&](const std::uint8_t* data, std::size_t size) {
      if (!failure) failure = applier.Feed(data, size);
    });
  } catch (const Error&) {
    RemoveFileQuietly(result_path);
    return PatchFailure::kPatchUnreadable;
  }
  return failure ? failure : applier.Finish();
}

}  // namespace update
