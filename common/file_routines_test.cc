/*
 * Runs the text, byte and length routines on small files in a TempFolder and compares the results
 * with exact values. The line-ending rules sit in a table of ReadCase rows, and one parameterised
 * test reads each row's bytes with the line-break flag off and on. The writing and length tests
 * also make calls bound to fail, since those routines end quietly or return a failure value
 * instead of raising an error.
 */
#include "common/file_routines.h"

#include <gtest/gtest.h>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

struct ReadCase {
  const char* name;
  std::string bytes;
  std::u16string joined;       // line-break flag off
  std::u16string with_breaks;  // flag on
};

// GoogleTest finds this overload by the argument's type and shows the case's name in messages
// instead of dumping the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTextFileCases : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTextFileCases, JoinsLines) {
  const auto& c = GetParam();
  TempFolder dir;
  const auto path = dir.Write(u"f.txt", c.bytes);
  EXPECT_EQ(ReadTextFile(path, false), c.joined);
  EXPECT_EQ(ReadTextFile(path, true), c.with_breaks);
}

// Only CR followed by LF counts as one ending. In "a\n\rb" the LF ends "a" and the CR then ends an
// empty line, so with breaks on there are two CR LF pairs before "b". The lambda at the end names
// each test after its row, so the names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    FileRoutines, ReadTextFileCases,
    ::testing::Values(
        ReadCase{"CrLfLines", "a\r\nb\r\n", u"ab", u"\r\na\r\nb"},
        ReadCase{"LastLineWithoutEnding", "a\r\nb", u"ab", u"\r\na\r\nb"},
        ReadCase{"LoneCarriageReturnEndsLine", "a\rb", u"ab", u"\r\na\r\nb"},
        ReadCase{"LoneLineFeedEndsLine", "a\nb\n", u"ab", u"\r\na\r\nb"},
        ReadCase{"AddressEchoedOnLinux", "http://h/upinfor.html\n", u"http://h/upinfor.html",
                 u"\r\nhttp://h/upinfor.html"},
        ReadCase{"LineFeedThenCarriageReturnAreTwoEndings", "a\n\rb", u"ab", u"\r\na\r\n\r\nb"},
        ReadCase{"MixedEndings", "a\rb\nc\r\nd", u"abcd", u"\r\na\r\nb\r\nc\r\nd"},
        ReadCase{"EmptyLinesOfLineFeeds", "\n\na\n", u"a", u"\r\n\r\n\r\na"},
        ReadCase{"EmptyLineInMiddle", "a\r\n\r\nb", u"ab", u"\r\na\r\n\r\nb"},
        ReadCase{"EmptyFile", "", u"", u""},
        ReadCase{"AddressOverTwoGbkLines", "http://example.com/\xB8\xFC\r\nnew/upinfor.html\r\n",
                 u"http://example.com/更new/upinfor.html", u"\r\nhttp://example.com/更\r\nnew/upinfor.html"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTextFile, MissingFileOrFolderGivesEmptyTextDotFileIsRead) {
  TempFolder dir;
  dir.Write(u".update.txt", "x");
  EXPECT_EQ(ReadTextFile(dir / u"missing.txt", false), u"");
  EXPECT_EQ(ReadTextFile(dir / u".update.txt", false), u"x");
  EXPECT_EQ(ReadTextFile(dir.Path(), false), u"");
}

TEST(WriteBytesFile, LeavesExactlyTheBytes) {
  TempFolder dir;
  const auto path = dir.Write(u"f", "0123456789");
  EXPECT_EQ(WriteBytesFile(path, {0x00, 0xFF, 0x0A}), u"");
  // The length is given because the first byte is 0, which would otherwise end the string at once.
  // The ten old bytes must be gone, not just overwritten at the front.
  EXPECT_EQ(dir.Read(u"f"), std::string("\x00\xFF\x0A", 3));
  EXPECT_EQ(WriteBytesFile(dir / u"new", {}), u"");
  EXPECT_EQ(dir.Read(u"new"), "");
}

TEST(WriteRoutines, MissingFolderWritesNothingQuietly) {
  TempFolder dir;
  EXPECT_EQ(WriteBytesFile(dir / u"no\\f", {1, 2, 3}), u"");
  WriteTextFile(dir / u"no\\f.txt", u"x");
  EXPECT_FALSE(PathExists(dir / u"no"));
}

TEST(WriteTextFile, WritesGbkAsGiven) {
  TempFolder dir;
  WriteTextFile(dir / u"f.txt", u"中a\r\nb");
  // The literal is split because "a" is a hexadecimal digit and would be taken into the escape
  // before it.
  EXPECT_EQ(dir.Read(u"f.txt"), "\xD6\xD0" "a\r\nb");
  WriteTextFile(dir / u"f.txt", u"z");
  EXPECT_EQ(dir.Read(u"f.txt"), "z");
}

TEST(LengthRoutines, SizeOrFailureValue) {
  TempFolder dir;
  const auto path = dir.Write(u"f", std::string(1000, 'x'));
  const auto empty = dir.Write(u"e", "");
  EXPECT_EQ(FileSizeByHandle(path), 1000);
  EXPECT_EQ(FileSizeByFileObject(path), 1000);
  EXPECT_EQ(ReadFileLength(path), 1000);
  // An empty file and a missing one both give 0 here. Of the three routines, only FileSizeByHandle
  // tells a missing file apart, by -1.
  EXPECT_EQ(ReadFileLength(empty), 0);
  const auto missing = dir / u"missing";
  EXPECT_EQ(FileSizeByHandle(missing), -1);
  EXPECT_EQ(FileSizeByFileObject(missing), 0);
  EXPECT_EQ(ReadFileLength(missing), 0);
}

}  // namespace
}  // namespace update
