#include "app/program_folder.h"

#include <gtest/gtest.h>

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
      EXPECT_EQ(*problem, "--program-folder " + *c.named + c.problem);
    }
  }
}

}  // namespace
}  // namespace update
