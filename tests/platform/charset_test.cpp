// tests/platform/charset_test.cpp - the caller's terminal profiles: glyph
// bytes out as UTF-8 and back, escape sequences and acting controls as they
// are, the homing after a clear screen, UTF-8 typed by the caller (split
// across reads too), the profile names and terminal types, and the terminal's
// cursor-position reports read out of what the caller types.
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Runs charset_encode and charset_decode over byte strings in both the utf8 and the cp437 profile
// and compares the results byte for byte. A CharsetState carries what one call leaves for the
// next. The overloads that take a Charset build a fresh state, so their cases do not affect each
// other, while those that take a state let a test cut one text over several calls. The last test
// needs no state: it checks how profile names, terminal types and the homing setting are read.
CharsetState state(Charset profile, bool home) {
    CharsetState s;
    s.profile = profile;
    s.home_after_clear = home;
    return s;
}

// The state comes by reference, so an escape sequence begun in one call can be finished in the
// next; SplitAcrossWrites depends on that.
std::string encode(CharsetState& s, const std::string& bytes) {
    std::string to;
    charset_encode(s, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), to);
    return to;
}

std::string encode(Charset profile, bool home, const std::string& bytes) {
    CharsetState s = state(profile, home);
    return encode(s, bytes);
}

std::string decode(CharsetState& s, const std::string& bytes) {
    // Decoding works in place, and bytes held from the last read come out in front of the new
    // ones, so the buffer needs that much spare room. With 0xC3 held, the one-byte read "A" gives
    // two bytes, 0xC3 and "A".
    std::string buffer = bytes + std::string(size_t(charset_held(s)), '\0');
    // The length passed is that of the new input alone; the spare room behind it is not input. The
    // return value is the length of the output, which may be shorter or longer than the input.
    int n = charset_decode(s, reinterpret_cast<uint8_t*>(buffer.data()), int(bytes.size()));
    return buffer.substr(0, size_t(n));
}

std::string decode(Charset profile, const std::string& bytes) {
    CharsetState s = state(profile, true);
    return decode(s, bytes);
}

// The bytes the screen shows as glyphs, not the controls that act.
bool is_glyph_byte(int b) {
    // The excluded values are BEL, BS, TAB, LF, CR and ESC, which act instead of showing. NUL is
    // left out as well, because it leaves as a space and could not come back as itself.
    return (b >= 1 && b < 32 && b != 7 && b != 8 && b != 9 && b != 10 && b != 13 && b != 27) ||
           b >= 127;
}

// Code points of a UTF-8 text, -1 for a byte that is not well formed.
std::vector<long> code_points(const std::string& text) {
    std::vector<long> out;
    // The index moves inside the body: by a whole character when one is read, by a single byte
    // after a -1, so that reading picks up again at the next byte.
    for (size_t i = 0; i < text.size();) {
        uint8_t c = uint8_t(text[i]);
        // A lead byte from 0x80 to 0xBF is a continuation byte without a beginning and gets length
        // 0.
        int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || i + size_t(len) > text.size()) {
            out.push_back(-1);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte, and each further byte adds six bits.
        // For E2 96 91, 0xE2 & 0x0F is 2, then 2 << 6 | 0x16 is 0x96, then 0x96 << 6 | 0x11 is
        // 0x2591, the light shade.
        long u = len == 1 ? c : c & (0xFF >> (len + 1));
        for (int k = 1; k < len; ++k) u = (u << 6) | (uint8_t(text[i + size_t(k)]) & 0x3F);
        out.push_back(u);
        i += size_t(len);
    }
    return out;
}

struct GlyphCase {
    uint8_t byte;
    const char* utf8;
};
// Samples from the control range, DEL and the upper half, written as literals so that the expected
// characters do not come from the code under test. 0xFF is spelled as an escape because a no-break
// space cannot be told from a blank in the source.
const GlyphCase known_glyphs[] = {
    {0x01, "☺"}, {0x05, "♣"}, {0x0B, "♂"}, {0x0C, "♀"}, {0x10, "►"}, {0x1A, "→"},
    {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x82, "é"}, {0xB0, "░"}, {0xB1, "▒"},
    {0xB2, "▓"}, {0xC9, "╔"}, {0xCD, "═"}, {0xDB, "█"}, {0xE1, "ß"}, {0xFF, "\u00a0"},
};

TEST(CharsetUtf8, GlyphBytesLeaveAsTheirCharacters) {
    for (const auto& c : known_glyphs) {
        EXPECT_EQ(encode(Charset::utf8, false, std::string(1, char(c.byte))), c.utf8)
            << int(c.byte);
    }
    // NUL is a blank on the screen, and so for the caller.
    EXPECT_EQ(encode(Charset::utf8, false, std::string(1, '\0')), " ");
}

// Every glyph byte is one character of its own, not ASCII, and the input side
// turns it back into the same byte.
TEST(CharsetUtf8, EveryGlyphByteRoundTrips) {
    // Collects the characters of all glyph bytes; a second byte with the same character could not
    // be told from the first when decoding.
    std::set<long> seen;
    for (int b = 0; b < 256; ++b) {
        if (!is_glyph_byte(b)) continue;
        const std::string out = encode(Charset::utf8, true, std::string(1, char(b)));
        const auto points = code_points(out);
        // Stops the test here on a wrong count, since points[0] is read next.
        ASSERT_EQ(points.size(), 1u) << b;
        EXPECT_GE(points[0], 0x80) << b;
        EXPECT_TRUE(seen.insert(points[0]).second) << b << " shares its character";
        // The UTF-8 text is decoded under cp437 too, because input is converted in both profiles
        // and only output differs.
        for (Charset profile : {Charset::utf8, Charset::cp437}) {
            EXPECT_EQ(decode(profile, out), std::string(1, char(b))) << b;
        }
    }
}

// Sequences and the controls that act pass in both profiles; printable ASCII
// too. A glyph inside a sequence is still a glyph, as on the screen.
TEST(CharsetUtf8, EscapesAndActingControlsPassAsTheyAre) {
    const std::string unchanged[] = {
        "\x1b[1;31mRed\x1b[0m",
        "\x1b[5;76f\x1b[K\x1b[2K\x1b[J\x1b[1J",
        "\x1b[s\x1b[10A\x1b[u\x1b[?25l",
        "\a\b\t\r\n",
        "\x1b\x1b[0m",
        " ~Plain text 0123456789!",
    };
    // None of these texts clears the whole screen, so turning homing on must add nothing either.
    for (const auto& text : unchanged) {
        for (Charset profile : {Charset::utf8, Charset::cp437}) {
            for (bool home : {false, true}) {
                EXPECT_EQ(encode(profile, home, text), text) << text << " " << home;
            }
        }
    }
    EXPECT_EQ(encode(Charset::utf8, true, "\x1b[1\x05;31m\xb0"), "\x1b[1♣;31m░");
    EXPECT_EQ(encode(Charset::utf8, true, "\x1b\xb0"), "\x1b░");
}

struct HomeCase {
    Charset profile;
    bool home;
    std::string in;
    std::string out;
};
// The home sequence goes directly behind the J, before any byte that follows. The parameter counts
// as a number, so 02 is a clear like 2, while 12, "2;1" and "?2" are not. The last case has the
// bracket without ESC and ESC without the bracket; its literals are split because "\x1b2" would be
// read as one longer hex escape.
const HomeCase home_cases[] = {
    {Charset::cp437, true, "\x1b[2J", "\x1b[2J\x1b[H"},
    {Charset::utf8, true, "\x1b[2J\xb0", "\x1b[2J\x1b[H░"},
    {Charset::cp437, false, "\x1b[2J", "\x1b[2J"},
    {Charset::utf8, false, "\x1b[2J\xb0", "\x1b[2J░"},
    {Charset::cp437, true, "\x1b[40m\x1b[02JA\x1b[2J", "\x1b[40m\x1b[02J\x1b[HA\x1b[2J\x1b[H"},
    // Not a whole-screen clear: no homing.
    {Charset::cp437, true, "\x1b[J\x1b[0J\x1b[1J\x1b[2;1J\x1b[?2J\x1b[2K\x1b[12J",
     "\x1b[J\x1b[0J\x1b[1J\x1b[2;1J\x1b[?2J\x1b[2K\x1b[12J"},
    {Charset::cp437, true,
     "2J[2J\x1b"
     "2J",
     "2J[2J\x1b"
     "2J"},
};

TEST(CharsetHome, ClearScreenIsFollowedByHomeWhenOn) {
    for (const auto& c : home_cases) {
        EXPECT_EQ(encode(c.profile, c.home, c.in), c.out) << c.in << " " << c.home;
    }
}

// A sequence cut between writes is still seen whole.
TEST(CharsetHome, SplitAcrossWrites) {
    const std::string text = "ab\x1b[2J\xb0\x1b[1;33m\x1b[2Jz";
    const std::string want = "ab\x1b[2J\x1b[H░\x1b[1;33m\x1b[2J\x1b[Hz";
    // Both ends are included, so an empty write before or after the text is tried as well. A cut
    // at 4 leaves "ab", ESC and the bracket in the first write and "2J" at the start of the
    // second.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        CharsetState s = state(Charset::utf8, true);
        std::string got = encode(s, text.substr(0, cut));
        got += encode(s, text.substr(cut));
        EXPECT_EQ(got, want) << cut;
    }
}

// cp437 without homing is the door's bytes exactly, and so is any profile
// switched off.
TEST(CharsetCp437, WithoutHomingEveryByteIsUnchanged) {
    // In the run of 256 values ESC is followed by 0x1C, so the sequence added at the end is the
    // only clear screen, and homing may add its three bytes only there.
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    all += "\x1b[2J";
    EXPECT_FALSE(charset_changes_output(state(Charset::cp437, false)));
    EXPECT_EQ(encode(Charset::cp437, false, all), all);
    EXPECT_EQ(encode(Charset::cp437, true, all), all + "\x1b[H");
    CharsetState off = state(Charset::utf8, true);
    // The switch overrides both other fields: the utf8 profile and homing are set here, yet
    // neither may change a byte in either direction.
    off.off = true;
    EXPECT_FALSE(charset_changes_output(off));
    EXPECT_EQ(encode(off, all), all);
    EXPECT_EQ(decode(off, "Jos\xc3\xa9"), "Jos\xc3\xa9");
}

struct DecodeCase {
    const char* what;
    std::string in;
    std::string out;  // the same in both profiles
};
// Three rules are covered. A well-formed character that CP437 has becomes its one byte; a
// well-formed one that it lacks becomes a single "?", whatever its length; anything malformed
// stays byte for byte. C0 AF and E0 80 AF would both give 0x2F, a slash, in too many bytes; ED A0
// 80 would give 0xD800, and F4 90 80 80 gives 0x110000, one past the top.
const DecodeCase decode_cases[] = {
    {"a name with an accent", "Jos\xc3\xa9", "Jos\x82"},
    {"box and shade characters", "╔═░▓", "\xc9\xcd\xb0\xb2"},
    {"no CP437 character: euro sign", "5\xe2\x82\xac", "5?"},
    {"no CP437 character: four bytes", "\xf0\x9f\x98\x80!", "?!"},
    {"the bullet the screen shows for BEL only acts", "\xe2\x80\xa2", "?"},
    {"a lone CP437 byte stays", "caf\x82", "caf\x82"},
    {"a lead byte before a letter",
     "\xc3"
     "A",
     "\xc3"
     "A"},
    {"a three-byte character broken off", "\xe2\x82x", "\xe2\x82x"},
    {"a stray continuation byte", "\xa9\xbf", "\xa9\xbf"},
    {"overlong form", "\xc0\xaf\xe0\x80\xaf", "\xc0\xaf\xe0\x80\xaf"},
    {"surrogate", "\xed\xa0\x80", "\xed\xa0\x80"},
    {"above U+10FFFF", "\xf4\x90\x80\x80\xf5", "\xf4\x90\x80\x80\xf5"},
    {"controls, DEL and escapes", "\x03\x0b\x13\x7f\x1b[A\r", "\x03\x0b\x13\x7f\x1b[A\r"},
};

TEST(CharsetInput, Utf8BecomesCp437) {
    for (const auto& c : decode_cases) {
        for (Charset profile : {Charset::utf8, Charset::cp437}) {
            EXPECT_EQ(decode(profile, c.in), c.out) << c.what << " " << int(profile);
        }
    }
}

// utf8 holds a character cut off by the end of a read for the next read;
// cp437 hands such a tail on at once, as a CP437 caller's own key.
TEST(CharsetInput, CharacterSplitAcrossReads) {
    // Holds characters of two, three and four bytes, then a lead byte that the following "A"
    // proves to be no UTF-8. That last byte may be held at a cut but must still come out.
    const std::string typed =
        "Jos\xc3\xa9 \xe2\x96\x91\xf0\x9f\x98\x80!\xc3"
        "A";
    const std::string want =
        "Jos\x82 \xb0?!\xc3"
        "A";
    for (size_t cut1 = 0; cut1 <= typed.size(); ++cut1) {
        // Starting at cut1 makes the middle read empty at times, which must not release what is
        // held: with both cuts at 4, 0xC3 waits through it for 0xA9. Cuts at 7 and 8 spread the
        // shade over three reads.
        for (size_t cut2 = cut1; cut2 <= typed.size(); ++cut2) {
            CharsetState s = state(Charset::utf8, true);
            std::string got = decode(s, typed.substr(0, cut1));
            got += decode(s, typed.substr(cut1, cut2 - cut1));
            got += decode(s, typed.substr(cut2));
            ASSERT_EQ(got, want) << cut1 << ", " << cut2;
            ASSERT_EQ(charset_held(s), 0);
        }
    }
    CharsetState s = state(Charset::utf8, true);
    EXPECT_EQ(decode(s, "ab\xe2\x96"), "ab");
    EXPECT_EQ(charset_held(s), 2);
    EXPECT_EQ(decode(s, "\x91"), "\xb0");
    // The same kind of cut under cp437 gives the two bytes unchanged, not 0x82, since nothing is
    // kept back to join them.
    CharsetState c = state(Charset::cp437, true);
    EXPECT_EQ(decode(c, "ab\xc3"), "ab\xc3");
    EXPECT_EQ(charset_held(c), 0);
    EXPECT_EQ(decode(c, "\xa9"), "\xa9");
}

TEST(CharsetChoice, NamesSettingsAndTerminalTypes) {
    struct Named {
        const char* name;
        bool known;
        Charset profile;
    };
    const Named names[] = {
        {"cp437", true, Charset::cp437}, {"CP437", true, Charset::cp437},
        {"utf8", true, Charset::utf8},   {"UTF-8", true, Charset::utf8},
        {"Utf8", true, Charset::utf8},   {"latin1", false, Charset::cp437},
        {"", false, Charset::cp437},     {"utf8 ", false, Charset::cp437},
    };
    for (const auto& n : names) {
        Charset got = Charset::cp437;
        EXPECT_EQ(charset_named(n.name, got), n.known) << n.name;
        EXPECT_EQ(got, n.profile) << n.name;
    }

    const char* utf8_terminals[] = {"xterm",
                                    "xterm-256color",
                                    "XTERM",
                                    "screen",
                                    "screen.xterm-256color",
                                    "tmux-256color",
                                    "linux",
                                    "putty",
                                    "PuTTY-256color",
                                    "vt100",
                                    "VT220",
                                    "rxvt-unicode",
                                    "konsole",
                                    "gnome",
                                    "alacritty",
                                    "st"};
    for (const char* t : utf8_terminals) EXPECT_EQ(charset_for_terminal(t), Charset::utf8) << t;
    const char* cp437_terminals[] = {"syncterm", "SYNCTERM", "ansi", "ANSI-BBS", "pcansi",
                                     "PETSCII",  "dumb",     "",     "stupid"};
    for (const char* t : cp437_terminals) EXPECT_EQ(charset_for_terminal(t), Charset::cp437) << t;

    for (const char* a : {"auto", "AUTO", "Auto"}) EXPECT_TRUE(charset_auto_named(a)) << a;
    for (const char* a : {"", "automatic", "utf8"}) EXPECT_FALSE(charset_auto_named(a)) << a;

    EXPECT_TRUE(charset_home_setting(nullptr));
    EXPECT_TRUE(charset_home_setting("on"));
    EXPECT_TRUE(charset_home_setting(""));
    EXPECT_FALSE(charset_home_setting("off"));
    EXPECT_FALSE(charset_home_setting("OFF"));
}

// The caller's bytes read in pieces of `piece`: what passes, and the reader.
std::string read_reports(CursorReportReader& r, const std::string& bytes, size_t piece) {
    std::string passed;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        std::string part = bytes.substr(at, piece);
        cursor_reports_read(r, reinterpret_cast<const uint8_t*>(part.data()), int(part.size()),
                            passed);
    }
    cursor_reports_release(r, passed);
    return passed;
}

// Reports are taken out however the reads cut them; everything else passes
// in order, a report that breaks off included, and the two reports tell the
// profile by how far the probe's character moved the cursor.
TEST(CursorReports, TakenOutOfTheKeysInAnyPieces) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string passed;
        int reports;
        bool tells;
        Charset profile;
    };
    const Case cases[] = {
        {"UTF-8: one column", "\x1b[5;7R\x1b[5;8R", "", 2, true, Charset::utf8},
        {"drawn wide", "\x1b[5;7R\x1b[5;9R", "", 2, true, Charset::utf8},
        {"CP437: three columns", "\x1b[12;1R\x1b[12;4R", "", 2, true, Charset::cp437},
        {"keys around and between", "hi\x1b[5;7Rx\x1b[A\x1b[5;10R!", "hix\x1b[A!", 2, true,
         Charset::cp437},
        {"one report only", "\x1b[5;7R", "", 1, false, Charset::cp437},
        {"a wrap to the next row", "\x1b[5;79R\x1b[6;2R", "", 2, false, Charset::cp437},
        {"no movement", "\x1b[5;7R\x1b[5;7R", "", 2, false, Charset::cp437},
        {"a key that looks like a start", "\x1b[1;5A\x1b\x1b[3;1R\x1b[3;2R", "\x1b[1;5A\x1b", 2,
         true, Charset::utf8},
        {"five digits are no report", "\x1b[12345;1R", "\x1b[12345;1R", 0, false, Charset::cp437},
        {"cut off at the end", "ab\x1b[5;", "ab\x1b[5;", 0, false, Charset::cp437},
        {"ESC alone", "\x1b", "\x1b", 0, false, Charset::cp437},
        {"no column", "\x1b[5;R", "\x1b[5;R", 0, false, Charset::cp437},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(2), size_t(3), c.bytes.size() + 1}) {
            CursorReportReader r;
            EXPECT_EQ(read_reports(r, c.bytes, piece), c.passed) << c.what << ", " << piece;
            EXPECT_EQ(r.reports, c.reports) << c.what;
            Charset profile = Charset::cp437;
            EXPECT_EQ(charset_from_reports(r, profile), c.tells) << c.what;
            EXPECT_EQ(profile, c.profile) << c.what;
        }
    }
}

// The probe asks twice around a three-byte character; it is taken off the
// screen where the first report put the cursor, else where it was saved.
TEST(CursorReports, TheProbeAndItsErasing) {
    EXPECT_EQ(std::string(charset_probe), "\x1b[s\x1b[6n\xe2\x96\x91\x1b[6n");
    CursorReportReader r;
    read_reports(r, "\x1b[5;7R\x1b[5;8R", 64);
    EXPECT_EQ(charset_probe_erase(r), "\x1b[5;7H\x1b[K");
    CursorReportReader none;
    EXPECT_EQ(charset_probe_erase(none), "\x1b[u\x1b[K");
}

}  // namespace
