/*
 * Feeds CheckEntryPlaces one path, downname and name at a time and checks whether it returns or
 * throws Error. The parameterised test turns a row of the table into an UpdateEntry whose other
 * fields are fixed, so only the three place fields can decide the outcome. For a refused row the
 * error's description must also quote the name. Rows share no state and can run in any order.
 */
#include "manifest/entry_places.h"

#include <gtest/gtest.h>

#include "platform/errors/error.h"

namespace update {
namespace {

struct PlaceCase {
  const char* name;
  // The order follows UpdateEntry's own members, downname before name, so a row gives the download
  // name first.
  std::u16string path, downname, filename;
  bool accepted;
};
// googletest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class EntryPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(EntryPlaces, AcceptsOnlyPlacesBelowTheFolder) {
  const auto& c = GetParam();
  const UpdateEntry entry{u"http://h/x", c.path, c.downname, c.filename, u"00000000", u"new", u"", {}};
  if (c.accepted) {
    EXPECT_NO_THROW(CheckEntryPlaces(entry));
  } else {
    try {
      CheckEntryPlaces(entry);
      // FAIL returns from the test body. The handler takes only Error, so another exception type
      // would leave the test and count as its failure.
      FAIL() << "accepted";
    } catch (const Error& e) {
      EXPECT_NE(e.Description().find(u"name=" + c.filename), std::u16string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Updater, EntryPlaces,
    ::testing::Values(PlaceCase{"Top", u"", u"a.dll", u"a.dll", true},
                      PlaceCase{"Subfolder", u"\\data\\img", u"a.png", u"a.png", true},
                      PlaceCase{"DoubledBackslash", u"\\\\data", u"a", u"a", true},
                      PlaceCase{"DotsInsideAName", u"\\v1..2", u"a..b", u"a..b", true},
                      PlaceCase{"ParentInPath", u"\\..\\..\\etc", u"passwd", u"passwd", false},
                      PlaceCase{"ParentAtEnd", u"\\data\\..", u"a", u"a", false},
                      PlaceCase{"CurrentFolderThenInstallJournal", u"\\.", u"a", u".journal", false},
                      PlaceCase{"CurrentFolderThenBackups", u"\\.\\.backup", u"a", u"a", false},
                      PlaceCase{"CurrentFolderInside", u"\\data\\.\\img", u"a", u"a", false},
                      PlaceCase{"RelativePathGluedToFolderName", u"data", u"a", u"a", false},
                      PlaceCase{"SlashSeparator", u"\\data/../..", u"a", u"a", false},
                      PlaceCase{"DriveLetter", u"\\C:\\Windows", u"a", u"a", false},
                      PlaceCase{"NulInPath", std::u16string(u"\\a\0b", 4), u"a", u"a", false},
                      PlaceCase{"NameWithFolder", u"", u"a", u"..\\a", false},
                      PlaceCase{"NameIsParent", u"", u"a", u"..", false},
                      PlaceCase{"EmptyName", u"", u"a", u"", false},
                      PlaceCase{"DownnameWithSlash", u"", u"../../x", u"a", false},
                      PlaceCase{"DownnameWithColon", u"", u"a:b", u"a", false},
                      PlaceCase{"StagingFolder", u"\\updatesoftranddict", u"a", u"a", false},
                      PlaceCase{"BelowStagingFolderOtherCase", u"\\UpdateSoftRandDict\\lib", u"a", u"a", false},
                      PlaceCase{"StagingFolderAfterDoubledBackslash", u"\\\\updatesoftranddict", u"a", u"a", false},
                      PlaceCase{"NameIsStagingFolder", u"", u"a", u"UPDATESOFTRANDDICT", false},
                      PlaceCase{"DownloadsFolderAsPath", u"\\.partial\\lib", u"a", u"a", false},
                      PlaceCase{"PatchesFolderAsPath", u"\\.patches\\lib", u"a", u"a", false},
                      PlaceCase{"DownnameIsDownloadsFolder", u"", u".Partial", u"a", false},
                      PlaceCase{"NameIsInstallJournal", u"", u"a", u".journal", false},
                      PlaceCase{"BelowInstallBackups", u"\\.BACKUP\\lib", u"a", u"a", false},
                      PlaceCase{"BelowDownloadValidators", u"\\.Resume", u"a", u"a", false},
                      PlaceCase{"StagingNameAsPrefixOnly", u"\\updatesoftranddict2", u"a", u"a", true},
                      PlaceCase{"StagingNameDeeper", u"\\data\\updatesoftranddict", u".partial", u".partial",
                                true},
                      PlaceCase{"DotNamedFile", u"\\.config", u".env", u".env", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace update
