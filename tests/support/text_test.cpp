// Tests of Text<N>: every way a text grows cuts it at its capacity.
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

TEST(Text, CutsAtCapacity) {
    Text<5> t = "abcdefg";
    EXPECT_EQ(t, "abcde");
    EXPECT_TRUE(t.full());

    Text<5> u = std::string("xy");
    EXPECT_FALSE(u.append("1234"));  // what fits goes in
    EXPECT_EQ(u, "xy123");
    u += "more";
    EXPECT_EQ(u, "xy123");
    EXPECT_FALSE(u.push_back('!'));

    Text<3> from_wider = Text<10>("0123456789");
    EXPECT_EQ(from_wider, "012");
    Text<4> joined = Text<2>("ab") + "cdef";
    EXPECT_EQ(joined, "abcd");

    Text<255> big = std::string(300, 'z');
    EXPECT_EQ(big.length(), 255);
    EXPECT_EQ((big + "tail").length(), 255);
}

TEST(Text, BytesAndPositions) {
    Text<20> t(std::string_view("a\0b\xff", 4));  // any byte, zero included
    EXPECT_EQ(t.length(), 4);
    EXPECT_EQ(t.byte(3), 0xFF);
    EXPECT_EQ(t[1], 0);
    EXPECT_EQ(t[99], 0);  // past the end reads as 0
    EXPECT_EQ(t[-1], 0);

    Text<20> s = "hello world";
    EXPECT_EQ(s.find("o"), 4);
    EXPECT_EQ(s.find("o", 5), 7);
    EXPECT_EQ(s.find("x"), -1);
    s.erase_front(6);
    EXPECT_EQ(s, "world");
    s.erase_back(2);
    EXPECT_EQ(s, "wor");
    s.cut(10);
    EXPECT_EQ(s, "wor");
    s.erase_front(10);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(std::string(s.c_str()), "");

    Text<8> self = "abcdef";
    self = self.view().substr(2);  // assignment from its own bytes
    EXPECT_EQ(self, "cdef");
}
