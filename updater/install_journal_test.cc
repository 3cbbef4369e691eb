/*
 * Holds the journal to what a recovery relies on: a written one reads back the same, one cut short
 * is told from a whole one, and a ready one with a bad line raises Error. The text tests pass
 * strings between JournalText and ParseJournal in memory; the file tests work in temporary
 * folders. Both start from Sample, and ExpectSame compares field by field.
 */
#include "updater/install_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/files/file_system.h"
#include "platform/text/utf.h"
#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

InstallJournal Sample() {
  InstallJournal journal;
  journal.mark = u"0123456789abcdef";
  journal.created_folders = {u"\\新", u"\\新\\a b"};
  // The first name holds characters the text itself is built with: a tab parts fields, a line feed
  // ends a line, a percent sign opens an escape. Unescaped, it would spill over its line.
  journal.files = {{u"\\新\\a b\\100%\tname\r\n.txt", u"CBF43926", false},
                   {u"\\app.exe", u"00000000", true},
                   {u"\\.env", u"FFFFFFFF", true}};
  journal.ready = true;
  return journal;
}

void ExpectSame(const InstallJournal& a, const InstallJournal& b) {
  EXPECT_EQ(a.mark, b.mark);
  EXPECT_EQ(a.created_folders, b.created_folders);
  // Fatal because the loop indexes b by a's size; it ends only this helper, not the calling test.
  ASSERT_EQ(a.files.size(), b.files.size());
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    EXPECT_EQ(a.files[i].relative, b.files[i].relative);
    EXPECT_EQ(a.files[i].crc32, b.files[i].crc32);
    EXPECT_EQ(a.files[i].replaces, b.files[i].replaces);
  }
  EXPECT_EQ(a.ready, b.ready);
  EXPECT_EQ(a.done, b.done);
}

TEST(InstallJournal, ReadsBackAsWrittenWhateverTheNames) {
  for (const bool done : {false, true}) {
    InstallJournal journal = Sample();
    journal.done = done;
    ExpectSame(ParseJournal(JournalText(journal)), journal);
  }
}

// A kill can cut the journal's writing anywhere: before its "ready" line
// is whole it is not ready (nothing moved yet), and "done" counts only whole.
TEST(InstallJournal, CutAnywhereIsReadForWhatItIs) {
  InstallJournal done = Sample();
  done.done = true;
  const std::string text = JournalText(done);
  // The 6 is the length of "ready\n": one byte less leaves "ready" without its line feed, which
  // must still read as not ready.
  const std::size_t ready_end = text.find("ready\n") + 6;
  for (std::size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE(length);
    const InstallJournal journal = ParseJournal(text.substr(0, length));
    EXPECT_EQ(journal.ready, length >= ready_end);
    EXPECT_EQ(journal.done, length == text.size());
    if (journal.ready) {
      EXPECT_EQ(journal.files.size(), 3u);
    }
  }
}

// A ready journal that cannot be taken at its word is refused: a later start
// acts on nothing it does not understand, nor outside its folders.
TEST(InstallJournal, DamagedOrLeadingElsewhereIsRefused) {
  // Head and ready line are sound, so only the line between can cause the refusal; without "ready"
  // the text would pass as cut short.
  const std::string head = "update install journal 1\nmark\t0123456789abcdef\n";
  for (const char* line : {"file\t0000000\tnew\t\\a", "file\t0000000G\tnew\t\\a", "file\t00000000\tmaybe\t\\a",
                           "file\t00000000\tnew\ta", "file\t00000000\tnew\t\\..\\..\\etc\\passwd",
                           "file\t00000000\tnew\t\\a\\\\b", "file\t00000000\tnew\t\\C:\\x", "file\t00000000\tnew\t\\a/..",
                           "file\t00000000\tnew\t\\a%00b", "file\t00000000\tnew\t\\a%G0", "file\t00000000\tnew\t\\a%0",
                           "folder\t\\.", "folder", "unknown\tx"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW((void)ParseJournal(head + line + "\nready\n"), Error);
  }
  // Well formed but for the missing mark, from which the names of backups beside their targets are
  // built.
  EXPECT_THROW((void)ParseJournal("update install journal 1\nfile\t00000000\tnew\t\\a\nready\n"), Error);
}

TEST(InstallJournal, WrittenSyncedMarkedDoneAndReadFromItsFile) {
  TempFolder dir;
  const std::u16string path = dir / u".journal";
  EXPECT_FALSE(ReadJournal(path).has_value());
  InstallJournal journal = Sample();
  WriteJournal(path, journal);
  ExpectSame(ReadJournal(path).value(), journal);
  MarkJournalDone(path);
  journal.done = true;
  ExpectSame(ReadJournal(path).value(), journal);
}

// A journal whose writing fails (a full disk) is not left behind in part.
TEST(InstallJournal, WritingThatFailsLeavesNoFragment) {
  int failed = 0;
  // Each round fails one step later in a fresh folder, until the fault is no longer reached and
  // the journal must be whole.
  for (std::uint64_t step = 1;; ++step) {
    TempFolder dir;
    WatchFileSteps(FileFault{step, FileFaultAction::kFail});
    try {
      WriteJournal(dir / u".journal", Sample());
    } catch (const Error&) {
    }
    const bool reached = FileFaultReached();
    StopWatchingFileSteps();
    if (!reached) {
      EXPECT_TRUE(ReadJournal(dir / u".journal").value().ready);
      break;
    }
    ++failed;
    EXPECT_FALSE(PathExists(dir / u".journal")) << "failed at step " << step;
  }
  // Guards against an empty pass: were no step watched, the first round would end the loop with
  // failed at 0.
  EXPECT_GE(failed, 3) << "created, written, synced";
}

}  // namespace
}  // namespace update
