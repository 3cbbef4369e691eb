#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace update {

// Patches between two versions of a file: a zstd frame of the new file
// compressed with the old file as its reference ("patch-from"), after a
// zstd skippable frame that names the reference's size and sums the patch
// frame, so that a damaged patch and a wrong old file fail as themselves.
// `zstd -d --patch-from=OLD` reads these patches too (it skips that frame).

// The largest decoder window applying accepts, as a power of two. A patch
// reaches back over the whole old file, so its window covers the old and
// the new file together: 2^28 (256 MiB) lets pairs up to about 128 MiB each
// be patched. What the decoder holds is the smaller of the window and the
// new file. Makes for larger pairs are refused (kWindowOverCap), and their
// files are fetched whole.
inline constexpr int kPatchWindowLogCap = 28;
inline constexpr int kDefaultPatchLevel = 19;

// Each way a patch cannot be made or applied, for the caller to decide on
// (fall back to the whole file, or tell the user).
enum class PatchFailure {
  kOldFileUnreadable,
  kNewFileUnreadable,  // making only
  kPatchUnreadable,    // the patch file given by path cannot be read
  kDamagedPatch,       // not a patch, cut short, or changed
  kWindowOverCap,      // the pair needs a larger window than the cap
  kWrongReference,     // an intact patch from another old file
  kResultNotWritten,   // the output (result or patch) could not be written
  kCancelled,
};

// Bytes of the new file consumed so far; returns false to cancel.
using PatchProgress = std::function<bool(std::uint64_t new_bytes_done)>;

struct PatchMaking {
  int level = kDefaultPatchLevel;
  int window_log_cap = kPatchWindowLogCap;
  PatchProgress progress;  // may be empty
};

// Writes the patch from `old_path` to `new_path` at `patch_path` (replaced
// when it exists). Nothing is left at `patch_path` on failure.
[[nodiscard]] std::optional<PatchFailure> MakePatch(std::u16string_view old_path, std::u16string_view new_path,
                                                    std::u16string_view patch_path, const PatchMaking& making = {});

// The window log a patch between files of these sizes is made with.
[[nodiscard]] int PatchWindowLog(std::uint64_t old_size, std::uint64_t new_size);

// Applies a patch that arrives as a stream of bytes: the result is written
// to `result_path` (created or replaced) as the patch is fed, the old file
// is mapped, not read into memory. On any failure the result file is
// removed, and further feeding does nothing.
class PatchApplier {
 public:
  PatchApplier(std::u16string_view old_path, std::u16string_view result_path,
               int window_log_cap = kPatchWindowLogCap);
  PatchApplier(const PatchApplier&) = delete;
  PatchApplier& operator=(const PatchApplier&) = delete;
  ~PatchApplier();

  // The next bytes of the patch. Returns the failure once one occurred.
  std::optional<PatchFailure> Feed(const std::uint8_t* data, std::size_t size);
  // After the last byte: the result is complete and closed, or the failure.
  [[nodiscard]] std::optional<PatchFailure> Finish();

 private:
  class State;
  std::unique_ptr<State> state_;
};

// The same for a patch in a file.
[[nodiscard]] std::optional<PatchFailure> ApplyPatch(std::u16string_view old_path, std::u16string_view patch_path,
                                                     std::u16string_view result_path,
                                                     int window_log_cap = kPatchWindowLogCap);

}  // namespace update
