// Applying a patch to a generated 32 MiB pair (the new file is the old one
// with edits), against what `zstd -d --patch-from` does: the old file read
// into memory as the decoder's prefix, the patch decoded with
// ZSTD_decompressStream, the result written to a file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zstd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/patch/zstd_patch.h"

namespace update {
namespace {

constexpr std::size_t kOldSize = std::size_t{32} << 20;

// Builds text-like bytes from a small vocabulary, so they compress as source text might. The
// generator starts from the given seed, so the same seed gives the same bytes on one standard
// library.
std::vector<std::uint8_t> GeneratedBytes(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "0x1f ", "{ ", "} ", "return ",
                                       "value", "_index ", "= ", "; ", "42 ", "update ", "file ", "(", ") "};
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::vector<std::uint8_t> bytes;
  // The loop stops after a whole word, and the longest word has 7 characters, so at most 6 bytes
  // go past the size. The 16 spare bytes absorb them without a reallocation, and the resize below
  // cuts them off.
  bytes.reserve(size + 16);
  while (bytes.size() < size) {
    for (const char* c = kWords[pick(random)]; *c != '\0'; ++c) bytes.push_back(static_cast<std::uint8_t>(*c));
  }
  bytes.resize(size);
  return bytes;
}

// A folder with the old file, the new one and the patch between them
// (made once, at the default level), removed at the end.
class Pair {
 public:
  Pair() {
    std::string folder = (std::filesystem::temp_directory_path() / "zstd-patch-bench-XXXXXX").string();
    // mkdtemp writes the real name over the six X's, so it needs a writable buffer.
    folder_ = ::mkdtemp(folder.data());
    auto old_bytes = GeneratedBytes(kOldSize, 1);
    auto new_bytes = old_bytes;
    std::mt19937 random(2);
    std::uniform_int_distribution<std::size_t> where(0, new_bytes.size() - 1);
    // Each draw flips one bit of one byte. A place drawn twice flips back, so at most 2000 bytes
    // differ.
    for (int i = 0; i < 2000; ++i) new_bytes[where(random)] ^= 0x20;
    const auto inserted = GeneratedBytes(1 << 20, 3);
    // The insertion makes the new file 33 MiB and moves all bytes behind it by 1 MiB, so the patch
    // has to find old data at a shifted offset.
    new_bytes.insert(new_bytes.begin() + static_cast<std::ptrdiff_t>(where(random)), inserted.begin(), inserted.end());
    WriteFileBytes(Old(), old_bytes.data(), old_bytes.size());
    WriteFileBytes(New(), new_bytes.data(), new_bytes.size());
    new_size_ = new_bytes.size();
    // MakePatch returns a value only on failure. It reads both files by path, so they must be
    // written first.
    made_ = !MakePatch(Old(), New(), Patch()).has_value();
  }
  ~Pair() { std::filesystem::remove_all(folder_); }

  [[nodiscard]] std::u16string Old() const { return Path("old"); }
  [[nodiscard]] std::u16string New() const { return Path("new"); }
  [[nodiscard]] std::u16string Patch() const { return Path("patch"); }
  [[nodiscard]] std::u16string Result() const { return Path("result"); }
  [[nodiscard]] std::size_t NewSize() const { return new_size_; }
  [[nodiscard]] bool Made() const { return made_; }

 private:
  [[nodiscard]] std::u16string Path(const char* name) const { return CorePath((folder_ / name).string()); }

  std::filesystem::path folder_;
  std::size_t new_size_ = 0;
  bool made_ = false;
};

// The first call makes the pair, and later calls share it until the program ends. Both benchmarks
// call this before their timed loop, so generating the data and making the patch are not measured.
const Pair& ThePair() {
  static const Pair pair;
  return pair;
}

void BM_ApplyPatch(benchmark::State& state) {
  const Pair& pair = ThePair();
  if (!pair.Made()) {
    state.SkipWithError("the patch could not be made");
    return;
  }
  for (auto _ : state) {
    if (ApplyPatch(pair.Old(), pair.Patch(), pair.Result())) {
      state.SkipWithError("the patch did not apply");
      return;
    }
  }
  // Throughput counts the bytes of the new file, in both benchmarks, so their rates can be
  // compared directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pair.NewSize()));
  state.counters["patch_bytes"] = static_cast<double>(FileSize(pair.Patch()));
}
// Wall time is used because waiting for the disk is part of the work.
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecompressWithOldFileInMemory(benchmark::State& state) {
  const Pair& pair = ThePair();
  if (!pair.Made()) {
    state.SkipWithError("the patch could not be made");
    return;
  }
  ZSTD_DCtx* context = ZSTD_createDCtx();
  std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
  for (auto _ : state) {
    // Both files are read anew in each round, inside the timing, as a separate run of the command
    // would do.
    const std::vector<std::uint8_t> old_bytes = ReadFileBytes(pair.Old());
    const std::vector<std::uint8_t> patch = ReadFileBytes(pair.Patch());
    ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    // The decoder refuses a frame whose window exceeds this limit, which by default is 2^27 bytes
    // (128 MiB). 31 raises it to 2 GiB.
    ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 31);
    // The prefix is referenced, not copied, and holds for one frame only. So it is set again in
    // each round, and old_bytes must outlive the decoding loop.
    ZSTD_DCtx_refPrefix(context, old_bytes.data(), old_bytes.size());
    FileWriter result(pair.Result());
    ZSTD_inBuffer input{patch.data(), patch.size(), 0};
    while (input.pos < input.size) {
      // The same buffer is reused for each step. output.pos tells how much of it was filled, which
      // may be less than its size.
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      const std::size_t code = ZSTD_decompressStream(context, &output, &input);
      if (ZSTD_isError(code)) {
        state.SkipWithError(ZSTD_getErrorName(code));
        ZSTD_freeDCtx(context);
        return;
      }
      result.Write(out.data(), output.pos);
    }
    result.Close();
  }
  ZSTD_freeDCtx(context);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pair.NewSize()));
}
BENCHMARK(BM_DecompressWithOldFileInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace update
