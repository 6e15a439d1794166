#include <gtest/gtest.h>
#include "support/text.h"
TEST(Text, CutsAtCapacity) {
    Text<5> t = "abcdefg";
    EXPECT_EQ(t, "abcde");
}
