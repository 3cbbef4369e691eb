#include "platform/processes/processes.h"

#include <gtest/gtest.h>

#include <string>

namespace update {
namespace {

TEST(ProcessIdsNamed, EmptyOrPathNamesFindNothing) {
  // Kernel threads have no executable at all; a name is never a path.
  EXPECT_TRUE(ProcessIdsNamed(u"").empty());
  EXPECT_TRUE(ProcessIdsNamed(u"/proc/self/exe").empty());
  EXPECT_TRUE(ProcessIdsNamed(u"C:\\Windows\\System32\\services.exe").empty());
}

}  // namespace
}  // namespace update
