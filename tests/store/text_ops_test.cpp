// tests/store/text_ops_test.cpp - the store's two text operations.
#include <gtest/gtest.h>

#include "store/store.h"

// center_text: cut to the width, then half the room in front, nothing behind
struct CentreCase {
    const char* text;
    int16_t width;
    const char* want;
};
static const CentreCase centre_cases[] = {
    {"abc", 9, "   abc"},
    {"abc", 8, "  abc"},  // odd room: the smaller half goes in front
    {"abc", 3, "abc"},
    {"abcdef", 4, "abcd"},
    {"", 5, "  "},
    {"abc", 0, ""},
    {"Do you need help?  ", 60, "                    Do you need help?  "},
    {"The Corvane Store Version 3.3", 79, "                         The Corvane Store Version 3.3"},
};

TEST(CenterText, CutsThenPutsHalfTheRoomInFront) {
    for (const auto& c : centre_cases) {
        Text<255> t(c.text);
        center_text(t, c.width);
        EXPECT_EQ(t.str(), c.want) << '"' << c.text << "\" in " << c.width;
    }
}

// upper_copy: a-z only, cut to 40
struct UpperCase {
    const char* text;
    const char* want;
};
static const UpperCase upper_cases[] = {
    {"Telescopes & Optics", "TELESCOPES & OPTICS"},
    {"az AZ 09 {}[]`@", "AZ AZ 09 {}[]`@"},
    {"caf\x82 \x84", "CAF\x82 \x84"},  // CP437 letters stay as they are
    {"a123456789b123456789c123456789d123456789e1234", "A123456789B123456789C123456789D123456789"},
    {"", ""},
};

TEST(UpperCopy, RaisesOnlyAsciiLettersAndCutsAt40) {
    for (const auto& c : upper_cases) EXPECT_EQ(upper_copy(c.text).str(), c.want) << c.text;
}
