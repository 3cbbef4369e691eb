/*
 * Runs patch making and applying through real files in a temporary folder. Round trips compare the
 * result with the new file; failure tests spoil one thing and expect the PatchFailure that names
 * it, often checking that no output file is left. The longer texts come from fixed seeds, so a
 * failing run can be repeated. Parameterised suites cover file pairs and kinds of damage, and
 * single tests cover patch size, feeding in pieces, window caps, progress and cancelling.
 */
#include "platform/patch/zstd_patch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// Words from a small vocabulary: compressible as real files are, but with
// no long repeats of its own, so that a small patch comes from the reference.
std::string GeneratedText(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta\n", "0x1f ", "{ ", "} ", "return ",
                                       "value", "_index ", "= ", "; ", "42 ", "update ", "file ", "(", ") "};
  // The standard fixes the engine's numbers but not the distribution's, so the text may differ
  // between standard libraries. Tests should rest on its size and nature, not on exact content.
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) text += kWords[pick(random)];
  text.resize(size);
  return text;
}

// The old text with what a release changes: bytes changed here and there,
// a run inserted, a run removed.
std::string EditedText(std::string text, std::uint32_t seed) {
  std::mt19937 random(seed);
  // The text must not be empty, or size() - 1 wraps. The range stays that of the original length,
  // which is still valid after the insertion makes the text longer.
  std::uniform_int_distribution<std::size_t> where(0, text.size() - 1);
  for (int i = 0; i < 200; ++i) text[where(random)] = static_cast<char>('A' + i % 26);
  text.insert(where(random), GeneratedText(20000, seed + 1));
  // Halving the position leaves room for all 30000 bytes at the sizes used here: 100000 grows to
  // 120000, the cut starts at 49999 at the latest, and 90000 remain.
  text.erase(where(random) / 2, 30000);
  return text;
}

struct Pair {
  // Ends up in the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* name;
  std::string old_bytes;
  std::string new_bytes;
};

class PatchRoundTrip : public ::testing::TestWithParam<Pair> {};

TEST_P(PatchRoundTrip, ApplyingGivesTheNewFile) {
  TempFolder dir;
  const auto old_path = dir.Write(u"old", GetParam().old_bytes);
  const auto new_path = dir.Write(u"new", GetParam().new_bytes);
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch"), std::nullopt);
  ASSERT_EQ(ApplyPatch(old_path, dir / u"patch", dir / u"result"), std::nullopt);
  EXPECT_EQ(dir.Read(u"result"), GetParam().new_bytes);
}

// The empty files exercise a prefix of no bytes and a frame of no content. The binary strings give
// their lengths, since a plain literal would end at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PatchRoundTrip,
    ::testing::Values(Pair{"SmallEdit", "the quick brown fox jumps over the lazy dog\n",
                           "the quick red fox jumps over the lazy dog again\n"},
                      Pair{"Same", "same bytes\n", "same bytes\n"}, Pair{"EmptyOld", "", "all new\n"},
                      Pair{"EmptyNew", "all old\n", ""}, Pair{"BothEmpty", "", ""},
                      Pair{"Unrelated", GeneratedText(5000, 1), GeneratedText(7000, 2)},
                      Pair{"BinaryWithZeros", std::string("\0\1\2\0\0\377", 6), std::string("\0\1\3\0\0\377\0", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakePatch, APatchOfAnEditedFileIsASmallFractionOfIt) {
  TempFolder dir;
  const std::string old_bytes = GeneratedText(4 << 20, 7);
  const std::string new_bytes = EditedText(old_bytes, 8);
  const auto old_path = dir.Write(u"old", old_bytes);
  const auto new_path = dir.Write(u"new", new_bytes);
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch"), std::nullopt);
  const auto patch_size = dir.Read(u"patch").size();
  // The new file is 10000 bytes shorter than the 4 MiB old one, 4184304 bytes, so the patch must
  // stay under 83686.
  EXPECT_LT(patch_size, new_bytes.size() / 50) << "patch of " << patch_size << " bytes";
  ASSERT_EQ(ApplyPatch(old_path, dir / u"patch", dir / u"result"), std::nullopt);
  // Compared outside EXPECT_EQ so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(dir.Read(u"result") == new_bytes);
}

// A patch fed as it arrives, in pieces of any size, even smaller than its
// trailer, gives what the whole file gives.
TEST(PatchApplier, PiecesOfAnySizeGiveTheSameResult) {
  TempFolder dir;
  const std::string old_bytes = GeneratedText(100000, 3);
  const std::string new_bytes = EditedText(old_bytes, 4);
  const auto old_path = dir.Write(u"old", old_bytes);
  const auto new_path = dir.Write(u"new", new_bytes);
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch"), std::nullopt);
  const std::string patch = dir.Read(u"patch");
  // Pieces of 1 and 3 are smaller than the 4-byte CRC, which then builds up across calls; full
  // pieces of 27 and 1000 are larger than the 16-byte trailer and replace the kept bytes whole.
  // Each round replaces the result of the one before.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{27}, std::size_t{1000}}) {
    SCOPED_TRACE(piece);
    PatchApplier applier(old_path, dir / u"result");
    for (std::size_t at = 0; at < patch.size(); at += piece) {
      const auto size = std::min(piece, patch.size() - at);
      ASSERT_EQ(applier.Feed(reinterpret_cast<const std::uint8_t*>(patch.data() + at), size), std::nullopt);
    }
    ASSERT_EQ(applier.Finish(), std::nullopt);
    EXPECT_TRUE(dir.Read(u"result") == new_bytes);
  }
}

struct Damage {
  const char* name;
  // Changes the patch of `size` bytes.
  void (*change)(std::string& patch);
};

class DamagedPatch : public ::testing::TestWithParam<Damage> {};

// Whatever is changed, the result file (there before, from an earlier try)
// is gone and the kind says the patch is damaged, not the old file wrong.
TEST_P(DamagedPatch, FailsAsDamagedAndLeavesNoResult) {
  TempFolder dir;
  const std::string old_bytes = GeneratedText(200000, 5);
  const auto old_path = dir.Write(u"old", old_bytes);
  const auto new_path = dir.Write(u"new", EditedText(old_bytes, 6));
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch"), std::nullopt);
  std::string patch = dir.Read(u"patch");
  GetParam().change(patch);
  const auto patch_path = dir.Write(u"patch", patch);
  dir.Write(u"result", "from an earlier try");
  EXPECT_EQ(ApplyPatch(old_path, patch_path, dir / u"result"), PatchFailure::kDamagedPatch);
  EXPECT_FALSE(PathExists(dir / u"result"));
}

// Eight bytes from the end is the old size's lowest byte; the CRC covers it, so flipping it counts
// as damage, not as a wrong reference. Cutting 16 bytes takes exactly the trailer and leaves a
// frame that still decodes. An added byte shifts the tail by one, so the magic no longer matches.
INSTANTIATE_TEST_SUITE_P(
    Changes, DamagedPatch,
    ::testing::Values(Damage{"FirstByteFlipped", [](std::string& p) { p[0] ^= 0x01; }},
                      Damage{"FrameHeaderByteFlipped", [](std::string& p) { p[5] ^= 0x10; }},
                      Damage{"MiddleByteFlipped", [](std::string& p) { p[p.size() / 2] ^= 0x40; }},
                      Damage{"TrailerOldSizeFlipped", [](std::string& p) { p[p.size() - 8] ^= 0x01; }},
                      Damage{"LastByteFlipped", [](std::string& p) { p.back() ^= 0x80; }},
                      Damage{"CutInHalf", [](std::string& p) { p.resize(p.size() / 2); }},
                      Damage{"LastByteCut", [](std::string& p) { p.pop_back(); }},
                      Damage{"TrailerCut", [](std::string& p) { p.resize(p.size() - 16); }},
                      Damage{"Empty", [](std::string& p) { p.clear(); }},
                      Damage{"ByteAdded", [](std::string& p) { p.push_back('x'); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ApplyPatch, AnotherOldFileFailsAsTheWrongReference) {
  TempFolder dir;
  const std::string old_bytes = GeneratedText(200000, 9);
  const auto old_path = dir.Write(u"old", old_bytes);
  const auto new_path = dir.Write(u"new", EditedText(old_bytes, 10));
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch"), std::nullopt);
  std::string same_size = old_bytes;
  // Same length, so the size in the trailer agrees and only decoding can tell: the wrong byte has
  // to show through the frame's checksum.
  same_size[old_bytes.size() / 3] ^= 0x01;
  for (const auto& other : {same_size, old_bytes + "x", GeneratedText(200000, 11), std::string()}) {
    SCOPED_TRACE(other.size());
    const auto other_path = dir.Write(u"other", other);
    EXPECT_EQ(ApplyPatch(other_path, dir / u"patch", dir / u"result"), PatchFailure::kWrongReference);
    EXPECT_FALSE(PathExists(dir / u"result"));
  }
}

// The new file is larger than the applier's output block, so that the
// decoder needs its window (a frame that fits the output whole needs none).
TEST(ApplyPatch, APatchWhoseWindowIsOverTheCapIsRefused) {
  TempFolder dir;
  const std::string old_bytes = GeneratedText(3 << 20, 12);
  const auto old_path = dir.Write(u"old", old_bytes);
  const auto new_path = dir.Write(u"new", EditedText(old_bytes, 13));
  PatchMaking making;
  making.level = 3;
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch", making), std::nullopt);
  // The new file has 3135728 bytes, more than the 2 MiB of log 21. The pair comes to just under 6
  // MiB, which rounds up to 2^23, so a cap of 23 is enough.
  EXPECT_EQ(ApplyPatch(old_path, dir / u"patch", dir / u"result", 21), PatchFailure::kWindowOverCap);
  EXPECT_FALSE(PathExists(dir / u"result"));
  EXPECT_EQ(ApplyPatch(old_path, dir / u"patch", dir / u"result", 23), std::nullopt);
}

TEST(MakePatch, APairOverTheCapGetsNoPatch) {
  TempFolder dir;
  const auto old_path = dir.Write(u"old", GeneratedText(3000, 14));
  const auto new_path = dir.Write(u"new", GeneratedText(3000, 15));
  PatchMaking making;
  making.window_log_cap = 12;  // 4 KiB: less than the 6000 bytes of the pair
  EXPECT_EQ(MakePatch(old_path, new_path, dir / u"patch", making), PatchFailure::kWindowOverCap);
  EXPECT_FALSE(PathExists(dir / u"patch"));
  // 2^13 = 8192 is the first power of two to cover the pair's 6000 bytes, so the log equals the
  // cap, which is allowed.
  making.window_log_cap = 13;
  EXPECT_EQ(MakePatch(old_path, new_path, dir / u"patch", making), std::nullopt);
}

TEST(PatchWindowLog, CoversTheOldAndTheNewFileTogether) {
  EXPECT_EQ(PatchWindowLog(0, 0), 10);
  EXPECT_EQ(PatchWindowLog(512, 512), 10);
  // 1024 bytes still fit 2^10; one more needs the next power. The pairs around 2^27 test the same
  // edge at the default cap of 28.
  EXPECT_EQ(PatchWindowLog(512, 513), 11);
  EXPECT_EQ(PatchWindowLog(std::uint64_t{1} << 27, std::uint64_t{1} << 27), 28);
  EXPECT_EQ(PatchWindowLog(std::uint64_t{1} << 27, (std::uint64_t{1} << 27) + 1), 29);
  // Sizes past 4 GiB do not wrap.
  EXPECT_EQ(PatchWindowLog(std::uint64_t{5} << 30, std::uint64_t{3} << 30), 33);
}

TEST(MakePatch, ReportsTheNewFilesBytesAsItGoes) {
  TempFolder dir;
  const std::string new_bytes = GeneratedText(1 << 20, 17);
  const auto old_path = dir.Write(u"old", GeneratedText(1 << 20, 16));
  const auto new_path = dir.Write(u"new", new_bytes);
  std::vector<std::uint64_t> reported;
  PatchMaking making;
  making.level = 3;
  making.progress = [&](std::uint64_t done) {
    reported.push_back(done);
    return true;
  };
  ASSERT_EQ(MakePatch(old_path, new_path, dir / u"patch", making), std::nullopt);
  // zstd's input step is 128 KiB, so 1 MiB is reported in several calls. The final call comes
  // after the last block, which makes its value the full size.
  ASSERT_GT(reported.size(), 1U);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(reported.back(), new_bytes.size());
}

TEST(MakePatch, CancellingStopsAndLeavesNoPatch) {
  TempFolder dir;
  const auto old_path = dir.Write(u"old", GeneratedText(1 << 20, 18));
  const auto new_path = dir.Write(u"new", GeneratedText(1 << 20, 19));
  int calls = 0;
  PatchMaking making;
  // True on the first call, false on the second. The file needs more than one input block to get
  // that far, and the count of 2 shows that nothing is asked after a refusal.
  making.progress = [&](std::uint64_t) { return ++calls < 2; };
  EXPECT_EQ(MakePatch(old_path, new_path, dir / u"patch", making), PatchFailure::kCancelled);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(PathExists(dir / u"patch"));
}

TEST(MakePatch, UnreadableInputsAndAnUnwritablePatchFailAsThemselves) {
  TempFolder dir;
  const auto file = dir.Write(u"file", "content\n");
  // Makes a path that exists but is a folder, which must fail like a missing file.
  dir.Write(u"folder/a", "x");
  EXPECT_EQ(MakePatch(dir / u"missing", file, dir / u"patch"), PatchFailure::kOldFileUnreadable);
  EXPECT_EQ(MakePatch(dir / u"folder", file, dir / u"patch"), PatchFailure::kOldFileUnreadable);
  EXPECT_EQ(MakePatch(file, dir / u"missing", dir / u"patch"), PatchFailure::kNewFileUnreadable);
  // One file serves as both old and new, so the inputs open and only the missing output folder can
  // fail.
  EXPECT_EQ(MakePatch(file, file, dir / u"no\\such\\folder\\patch"), PatchFailure::kResultNotWritten);
  EXPECT_FALSE(PathExists(dir / u"patch"));
}

TEST(ApplyPatch, UnreadableInputsAndAnUnwritableResultFailAsThemselves) {
  TempFolder dir;
  const auto file = dir.Write(u"file", "content\n");
  ASSERT_EQ(MakePatch(file, file, dir / u"patch"), std::nullopt);
  EXPECT_EQ(ApplyPatch(dir / u"missing", dir / u"patch", dir / u"result"), PatchFailure::kOldFileUnreadable);
  // By then the applier has already created the result, so its absence below shows that it was
  // taken away again.
  EXPECT_EQ(ApplyPatch(file, dir / u"missing", dir / u"result"), PatchFailure::kPatchUnreadable);
  EXPECT_FALSE(PathExists(dir / u"result"));
  // Fails in the applier's constructor; ApplyPatch learns of it from the first Feed.
  EXPECT_EQ(ApplyPatch(file, dir / u"patch", dir / u"no\\such\\folder\\result"), PatchFailure::kResultNotWritten);
}

}  // namespace
}  // namespace update
