#include "common/misc.h"

#include <gtest/gtest.h>

#include <set>

namespace update {
namespace {

TEST(RandomInt, StaysInItsRangeAndReachesBothEnds) {
  std::set<int> seen;
  for (int i = 0; i < 20000; ++i) {
    const int value = RandomInt(1, 4);
    ASSERT_GE(value, 1);
    ASSERT_LE(value, 4);
    seen.insert(value);
  }
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3, 4}));
  for (int i = 0; i < 1000; ++i) {
    const int value = RandomInt(0, 9999);
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 9999);
  }
  EXPECT_EQ(RandomInt(7, 7), 7);
}

TEST(RandomInt, CallsInQuickSuccessionDiffer) {
  std::set<int> seen;
  for (int i = 0; i < 50; ++i) seen.insert(RandomInt(0, 9999));
  EXPECT_GT(seen.size(), 40u);
}

TEST(RandomInt, NegativeSumsComeBackPositive) {
  for (int i = 0; i < 200; ++i) {
    const int value = RandomInt(-5, -3);
    EXPECT_GE(value, 3);
    EXPECT_LE(value, 5);
  }
}

}  // namespace
}  // namespace update
