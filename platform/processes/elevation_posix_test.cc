// Linux has no elevation prompt: nothing asks, nothing is started.
#include "platform/processes/elevation.h"

#include <gtest/gtest.h>

namespace update {
namespace {

TEST(Elevation, OnLinuxNothingAsksAndNothingStarts) {
  EXPECT_FALSE(CanAskForElevation());
  bool asked = false;
  const ElevatedRun run = RunElevatedRelaying(
      u"\\bin\\true",
      [&](const std::u16string&) {
        asked = true;
        return std::vector<std::u16string>{};
      },
      [](std::string_view) {});
  EXPECT_EQ(run.outcome, ElevatedRun::Outcome::kNotStarted);
  EXPECT_FALSE(asked);
  EXPECT_FALSE(SendStandardOutputTo(u"update-events-0123456789abcdef0123456789abcdef"));
}

}  // namespace
}  // namespace update
