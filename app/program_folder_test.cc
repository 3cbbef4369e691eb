/*
 * Checks ProgramFolderProblem against real folders in a temporary directory, comparing the whole
 * message as well as whether there is one. A table covers usable, missing and non-folder names. A
 * separate case, built only off Windows, covers a backslash in a name.
 */
#include "app/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_folder.h"

namespace update {
namespace {

using testing::TempFolder;

TEST(ProgramFolder, NamedFolderMustBeAFolderThatExists) {
  TempFolder dir;
  dir.Write(u"file.txt", "x");
  struct Case {
    std::optional<std::string> named;
    const char* problem;  // nullptr: usable
  };
  const std::string root = dir.Native();
  for (const Case& c : {Case{std::nullopt, nullptr}, Case{root, nullptr}, Case{root + "/", nullptr},
                        Case{root + "/missing", ": no such folder"}, Case{root + "/missing/deeper", ": no such folder"},
                        Case{root + "/file.txt", " is not a folder"}}) {
    CommandLine options;
    options.program_folder = c.named;
    const auto problem = ProgramFolderProblem(options);
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem) << *c.named;
      // The message repeats the name as it was given, not the absolute path made from it.
      EXPECT_EQ(*problem, "--program-folder " + *c.named + c.problem);
    }
  }
}

#ifndef _WIN32
// "\" separates folders inside: a real name holding one is refused rather
// than read as another folder (which may exist).
TEST(ProgramFolder, NamedFolderHoldingABackslashIsRefused) {
  TempFolder dir;
  // Makes we/ird a real folder, so code that read the backslash as a separator would find it and
  // report no problem.
  dir.Write(u"we/ird/file.txt", "another folder's");
  const std::string named = dir.Native() + "/we\\ird";
  std::filesystem::create_directory(named);
  CommandLine options;
  options.program_folder = named;
  const auto problem = ProgramFolderProblem(options);
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "--program-folder " + named + ": a path holding \"\\\" cannot be used");
}
#endif

}  // namespace
}  // namespace update
