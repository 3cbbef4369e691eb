// The probe of a folder the run must change, meeting Linux permissions.
#include "updater/folder_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files/file_system.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

namespace update {
namespace {

using testing::TempFolder;

struct ProbeCase {
  const char* name;
  mode_t mode;  // of the probed folder; 0 for one that is not there
  bool may_change;
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class FolderProbeTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FolderProbeTest, SaysWhetherTheRunMayChangeFilesThereAndLeavesNothing) {
  const ProbeCase& c = GetParam();
  TempFolder top;
  ::chmod(top.Native().c_str(), 0755);
  const std::u16string folder = top / u"folder";
  if (c.mode != 0) {
    CreateFolder(folder);
    // Owned by the user the probe runs as, so that only the mode decides.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(NativePath(folder).c_str(), testing::kUnprivilegedId, testing::kUnprivilegedId), 0);
    }
    ::chmod(NativePath(folder).c_str(), c.mode);
  }
  const int status = testing::RunUnprivileged([&] { return CanChangeFilesIn(folder) ? 1 : 0; });
  EXPECT_EQ(status, c.may_change ? 1 : 0);
  if (c.mode != 0) {
    ::chmod(NativePath(folder).c_str(), 0755);
    EXPECT_TRUE(ListFolder(folder).empty()) << "the probe left a file";
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderProbeTest,
                         ::testing::Values(ProbeCase{"Writable", 0755, true}, ProbeCase{"ReadOnly", 0555, false},
                                           // Not listed, yet files are made, renamed and removed.
                                           ProbeCase{"WriteWithoutListing", 0333, true},
                                           ProbeCase{"NoAccess", 0000, false}, ProbeCase{"Missing", 0, false}),
                         [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace update
