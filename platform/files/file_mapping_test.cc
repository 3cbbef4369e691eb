/*
 * Checks the mapping against files of known content: a large one, an empty one, a missing one and
 * a folder.
 */
#include "platform/files/file_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors/error.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

std::string Text(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ReadOnlyMapping, GivesTheFilesBytes) {
  TempFolder dir;
  std::string content(300000, '\0');
  // The values repeat every 251 bytes, which divides no power-of-two page size, so a page mapped
  // at the wrong place would not match. For example, index 36 gives 252 % 251 = 1.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  const auto path = dir.Write(u"a.bin", content);
  const ReadOnlyMapping mapping(path);
  EXPECT_EQ(Text(mapping.Bytes()), content);
}

TEST(ReadOnlyMapping, AnEmptyFileIsAnEmptySpan) {
  TempFolder dir;
  const ReadOnlyMapping mapping(dir.Write(u"empty", ""));
  EXPECT_TRUE(mapping.Bytes().empty());
}

TEST(ReadOnlyMapping, AMissingFileOrAFolderRaisesItsKind) {
  TempFolder dir;
  try {
    const ReadOnlyMapping mapping(dir / u"missing");
    ADD_FAILURE() << "mapped a missing file";
  } catch (const Error& e) {
    // The kind, not the text, is what tells callers the file is missing.
    EXPECT_EQ(e.Kind(), FailureKind::kNotFound);
  }
  dir.Write(u"sub/a", "x");
  EXPECT_THROW(ReadOnlyMapping(dir / u"sub"), Error);
}

}  // namespace
}  // namespace update
