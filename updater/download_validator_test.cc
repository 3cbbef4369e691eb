#include "updater/download_validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

// A validator is a short text; a file much longer (a damaged or planted one)
// is no validator and is not read whole.
TEST(DownloadValidator, OnlyAShortFileIsAValidator) {
  TempFolder dir;
  KeepDownloadValidator(dir / u"kept", u"\"v1\"");
  EXPECT_EQ(ReadDownloadValidator(dir / u"kept"), u"\"v1\"");
  EXPECT_EQ(ReadDownloadValidator(dir / u"missing"), u"");
  const std::string longest(kMaxValidatorBytes, 'e');
  EXPECT_EQ(ReadDownloadValidator(dir.Write(u"longest", longest)), std::u16string(kMaxValidatorBytes, u'e'));
  EXPECT_EQ(ReadDownloadValidator(dir.Write(u"longer", longest + "e")), u"");
  const std::u16string huge = dir.Write(u"huge", "");
  std::filesystem::resize_file(NativePath(huge), std::uintmax_t{64} << 20);
  EXPECT_EQ(ReadDownloadValidator(huge), u"");
}

}  // namespace
}  // namespace update
