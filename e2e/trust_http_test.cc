// End-to-end checks that a run reports only what is true (filled in below).
#include <gtest/gtest.h>
