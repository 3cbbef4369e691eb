// The names of event pipes, the only place an elevated run writes its
// output to besides its own console.
#include "platform/processes/elevation.h"

#include <gtest/gtest.h>

#include "platform/text/utf.h"

namespace update {
namespace {

struct PipeNameCase {
  std::u16string name;
  bool valid;
};

// Lets a failing case show its name as readable UTF-8.
void PrintTo(const PipeNameCase& c, std::ostream* os) { *os << ToUtf8(c.name); }

class EventPipeNameTest : public ::testing::TestWithParam<PipeNameCase> {};

TEST_P(EventPipeNameTest, OnlyOurOwnShape) { EXPECT_EQ(IsEventPipeName(GetParam().name), GetParam().valid); }

// The uppercase name and the one ending in a backslash and x both have the full 46 code units, so
// the digit check has to refuse them. The names with 31 and 33 digits, the "other-events-" one (45
// units) and the empty one already fail on length.
INSTANTIATE_TEST_SUITE_P(
    Names, EventPipeNameTest,
    ::testing::Values(PipeNameCase{u"update-events-0123456789abcdef0123456789abcdef", true},
                      PipeNameCase{u"update-events-0123456789ABCDEF0123456789abcdef", false},
                      PipeNameCase{u"update-events-0123456789abcdef0123456789abcde", false},
                      PipeNameCase{u"update-events-0123456789abcdef0123456789abcdef0", false},
                      PipeNameCase{u"update-events-0123456789abcdef0123456789abcd\\x", false},
                      PipeNameCase{u"other-events-0123456789abcdef0123456789abcdef", false},
                      PipeNameCase{u"", false}));

}  // namespace
}  // namespace update
