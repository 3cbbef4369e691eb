// The update run meeting what Linux has: modes and symbolic links.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"
#include "updater/update_run_fixture.h"

namespace update::run_test {
namespace {

using ::testing::HasSubstr;

// Runs the updater over folders prepared with file modes and symbolic links and checks what is
// left on disk. A test sets up the program or staging folder first, publishes its manifest, calls
// Run once, then compares exit status, messages, server hits and files. Where a link is refused,
// zero hits show that the refusal came before the download, and the outside folder is examined for
// changes.
mode_t ModeOf(const std::u16string& path) {
  struct stat st {};
  // lstat does not follow links, so a link left in place of a file would show its own mode, not
  // its target's.
  EXPECT_EQ(::lstat(NativePath(path).c_str(), &st), 0);
  // The mask keeps setuid, setgid and sticky besides the permission bits; with 0777, 02750 would
  // read as 0750.
  return st.st_mode & 07777;
}

// A replaced file keeps its mode (an updated program still starts); a new
// file gets the mode any new file gets.
TEST_F(UpdateRun, ReplacedFilesKeepTheirModeNewFilesGetTheDefault) {
  // umask can be read only by setting it, so the old value is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    std::u16string name;
    std::optional<mode_t> installed_mode;
  };
  const std::vector<Case> cases = {{u"run.sh", 0755}, {u"secret.cfg", 0600}, {u"setgid.bin", 02750},
                                   {u"plain.txt", 0644}, {u"new.sh", std::nullopt}};
  std::vector<UpdateEntry> entries;
  for (const Case& c : cases) {
    if (c.installed_mode) {
      program.Write(c.name, "old");
      // chmod sets the exact mode; a mode given at creation would be cut by the umask.
      ASSERT_EQ(::chmod(NativePath(program / c.name).c_str(), *c.installed_mode), 0);
    }
    entries.push_back(Publish(u"", c.name, "new " + ToUtf8(c.name)));
  }
  PublishManifest(entries);
  EXPECT_EQ(Run(), kExitCompleted);
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.name));
    EXPECT_EQ(program.Read(c.name), "new " + ToUtf8(c.name));
    // With a umask of 022, new.sh is expected at 0666 & ~022 = 0644: its name earns it no execute
    // bit.
    EXPECT_EQ(ModeOf(program / c.name), c.installed_mode.value_or(0666 & ~mask));
  }
}

// A relative target is stored as given and resolved from the link's own folder; a failed creation
// throws and fails the test.
void Link(const std::u16string& target, const std::u16string& link) {
  std::filesystem::create_symlink(NativePath(target), NativePath(link));
}

// Links: no write, move or delete goes through one that leads outside the
// program folder; links inside it keep working.
TEST_F(UpdateRun, LinkInTheProgramFolderLeadingOutsideIsRefused) {
  TempFolder outside;
  Link(outside.Path(), program / u"data");
  PublishManifest({Publish(u"", u"a.txt", "a"), Publish(u"\\data", u"x.txt", "x")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"data\\x.txt")));
  EXPECT_EQ(Hits("up/data/x.txt"), 0);
  EXPECT_TRUE(ListFolder(outside.Path()).empty());
  // a.txt is listed first and has nothing wrong with it, yet one refused entry keeps the whole
  // page from being installed.
  EXPECT_FALSE(PathExists(program / u"a.txt"));
}

// A link inside the program folder whose target is the staging folder:
// installing through it would write into what the install moves from.
TEST_F(UpdateRun, LinkInTheProgramFolderLeadingIntoTheStagingFolderIsRefused) {
  // The empty file brings the staging folder into being, so the link has a real target.
  program.Write(u"updatesoftranddict/keep", "");
  Link(program / u"updatesoftranddict", program / u"cache");
  PublishManifest({Publish(u"\\cache", u"x.txt", "x")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"cache\\x.txt")));
  EXPECT_EQ(Hits("up/cache/x.txt"), 0);
  EXPECT_FALSE(PathExists(program / u"updatesoftranddict\\x.txt"));
}

TEST_F(UpdateRun, LinkStayingInsideTheProgramFolderIsFollowed) {
  program.Write(u"lib.v2/old.so", "old");
  Link(u"lib.v2", program / u"lib");
  // The plugins folder does not exist yet and has to be created through the link, under lib.v2.
  PublishManifest({Publish(u"\\lib", u"a.so", "shared object"), Publish(u"\\lib\\plugins", u"p.so", "plugin")});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"lib.v2/a.so"), "shared object");
  EXPECT_EQ(program.Read(u"lib.v2/plugins/p.so"), "plugin");
  EXPECT_TRUE(IsLink(program / u"lib"));
}

// Covers three links: one leading outside, one back to the staging folder, which would make a
// recursive listing endless, and one to itself, which never resolves. With an empty manifest, only
// what already lies in staging can be installed.
TEST_F(UpdateRun, LinkedFolderInTheStagingFolderIsNeitherListedNorEmptied) {
  TempFolder outside;
  outside.Write(u"stolen.txt", "someone else's");
  program.Write(u"updatesoftranddict/staged.txt", "staged");
  Link(outside.Path(), program / u"updatesoftranddict\\ext");
  Link(program / u"updatesoftranddict", program / u"updatesoftranddict\\loop");
  Link(u"self", program / u"updatesoftranddict\\self");
  PublishManifest({});
  EXPECT_EQ(Run(), kExitCompleted);
  EXPECT_EQ(program.Read(u"staged.txt"), "staged");
  EXPECT_FALSE(PathExists(program / u"ext"));
  EXPECT_FALSE(PathExists(program / u"stolen.txt"));
  // Clearing the staging folder must remove the link and leave its target's contents.
  EXPECT_EQ(outside.Read(u"stolen.txt"), "someone else's");
  EXPECT_FALSE(PathExists(window.StagingFolder()));
}

TEST_F(UpdateRun, EntryStagedThroughALinkInTheStagingFolderIsRefused) {
  TempFolder outside;
  // These are the very bytes published for a.dll, so a checksum read through the link would match
  // and pass for a staged copy.
  outside.Write(u"a.dll", "library");
  program.Write(u"updatesoftranddict/keep", "");
  Link(outside.Path(), program / u"updatesoftranddict\\lib");
  PublishManifest({Publish(u"\\lib", u"a.dll", "library"), Publish(u"\\lib", u"b.dll", "other")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_THAT(Messages()[0], HasSubstr("question:更新遇到问题" + kQuestionTail));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"updatesoftranddict\\lib")));
  EXPECT_EQ(Hits("up/lib/b.dll"), 0);
  // The one file is the a.dll written above; b.dll did not arrive beside it.
  EXPECT_EQ(ListFolder(outside.Path()).size(), 1u);
  EXPECT_FALSE(PathExists(program / u"lib"));
}

TEST_F(UpdateRun, StagingFolderThatIsALinkIsNotUsed) {
  TempFolder outside;
  outside.Write(u"planted.txt", "planted");
  Link(outside.Path(), program / u"updatesoftranddict");
  PublishManifest({Publish(u"", u"a.txt", "a")});
  EXPECT_EQ(Run(), kExitFailed);
  ASSERT_EQ(Messages().size(), 2u);
  // Here the staging folder itself is refused, so the run ends with a plain message instead of the
  // question asked about an entry.
  EXPECT_THAT(Messages()[0], HasSubstr("message:更新异常:"));
  EXPECT_THAT(Messages()[0], HasSubstr(NativePath(program / u"updatesoftranddict")));
  EXPECT_EQ(Hits("up/a.txt"), 0);
  EXPECT_EQ(ListFolder(outside.Path()).size(), 1u);
  EXPECT_FALSE(PathExists(program / u"planted.txt"));
  EXPECT_TRUE(PathExists(program / u"update.txt"));
}

}  // namespace
}  // namespace update::run_test
