// Placeholder to be replaced by the byte-offset ABI test.
#include <gtest/gtest.h>

#include "multitracking/multitracking.h"

TEST(Build, LinksSixFunctions)
{
    EXPECT_EQ(StartMultiTrackingAlgo(), -1);
}
