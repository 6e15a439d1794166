// tests/platform/telnet_test.cpp - the telnet framing: commands out of the
// input however the reads split them, CR forms read as CR, option answers
// that never loop, 0xFF doubled on output.
#include <gtest/gtest.h>

#include <string>

#include "platform/telnet.h"

namespace {

// These are strings and not chars, so that + joins them into a byte sequence instead of adding
// numbers.
const std::string IAC = "\xff", SB = "\xfa", SE = "\xf0", WILL = "\xfb", WONT = "\xfc", DO = "\xfd",
                  DONT = "\xfe", NOP = "\xf1";
// Option 0 needs the count constructor: a plain "\0" literal would be read as a C string and give
// an empty string.
const std::string BINARY = std::string(1, '\0'), ECHO_ = "\x01", SGA = "\x03", TTYPE = "\x18",
                  NAWS = "\x1f";

// The decoder works in place and returns how many data bytes remain at the front, so bytes is
// taken by value and cut to that length. What is unfinished at the end of a read stays in t, and
// the next call must get the same t.
std::string decode(TelnetState& t, std::string bytes) {
    int n = telnet_decode(t, reinterpret_cast<uint8_t*>(bytes.data()), int(bytes.size()));
    return bytes.substr(0, size_t(n));
}

struct DecodeCase {
    const char* what;
    std::string in;
    std::string data;
};

// Literals such as "a\xff" "b" are written in two pieces because a hex escape takes every hex
// digit that follows, and b is one. The last case fixes a fine point: a command between CR and NUL
// breaks the pair, so the NUL is kept as data and three bytes come out.
const DecodeCase decode_cases[] = {
    {"plain bytes", "abc\x01\x7f\x80\xfe", "abc\x01\x7f\x80\xfe"},
    {"doubled 0xFF is one data byte", "a" + IAC + IAC + "b",
     "a\xff"
     "b"},
    {"two-byte commands vanish", "a" + IAC + NOP + "b" + IAC + "\xf9" + "c", "abc"},
    {"option requests vanish", "x" + IAC + WILL + NAWS + IAC + DO + TTYPE + "y", "xy"},
    {"sub-negotiation vanishes", "1" + IAC + SB + NAWS + "\x00\x50\x00\x19" + IAC + SE + "2", "12"},
    {"0xFF inside a sub-negotiation", "1" + IAC + SB + TTYPE + IAC + IAC + "vt" + IAC + SE + "2",
     "12"},
    {"CR NUL is CR", std::string("a\r\0b", 4), "a\rb"},
    {"CR LF is CR", "a\r\nb", "a\rb"},
    {"CR CR LF is two CRs", "\r\r\n", "\r\r"},
    {"CR then a letter", "\rq", "\rq"},
    {"LF alone stays", "a\nb", "a\nb"},
    {"a command between CR and NUL", "\r" + IAC + NOP + std::string(1, '\0') + "z",
     std::string("\r\0z", 3)},
};

TEST(TelnetDecode, TakesFramingOutOfTheData) {
    // A fresh state for each case keeps a pending CR or half a command from leaking into the next
    // one.
    for (const auto& c : decode_cases) {
        TelnetState t;
        EXPECT_EQ(decode(t, c.in), c.data) << c.what;
    }
}

// However the stream is cut into reads, the data and the answers are the same.
TEST(TelnetDecode, SplitReadsGiveTheSameResult) {
    // In the run IAC IAC IAC SE the first two bytes are a 0xFF inside the sub-negotiation and the
    // last two end it. A decoder that pairs them wrongly would swallow the data after it.
    const std::string stream = "ab" + IAC + SB + TTYPE + "\x00xterm" + IAC + IAC + IAC + SE + "\r" +
                               std::string(1, '\0') + "c" + IAC + IAC + IAC + WILL + NAWS +
                               "d\r\n" + IAC + DO + ECHO_ + "e";
    TelnetState whole_state;
    const std::string whole = decode(whole_state, stream);
    // Traced: ab passes, the sub-negotiation goes, CR NUL gives CR, c passes, IAC IAC gives one
    // 0xFF, WILL NAWS goes, d passes, CR LF gives CR, DO ECHO_ goes and e passes.
    EXPECT_EQ(whole,
              "ab\rc\xff"
              "d\re");
    // The cuts run from 0 to the full size and may coincide, so empty first, middle and last reads
    // are tried as well as a cut inside every command and CR pair.
    for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
            TelnetState t;
            std::string got = decode(t, stream.substr(0, cut1));
            got += decode(t, stream.substr(cut1, cut2 - cut1));
            got += decode(t, stream.substr(cut2));
            ASSERT_EQ(got, whole) << "cuts at " << cut1 << ", " << cut2;
            ASSERT_EQ(t.replies, whole_state.replies) << "cuts at " << cut1 << ", " << cut2;
        }
    }
}

struct AnswerCase {
    const char* what;
    bool greeted;       // the door's own requests went out first
    std::string in;     // what the client sends
    std::string reply;  // what the door answers
};

// The same bytes need different answers depending on what went before. After the greeting, DO
// ECHO_ is agreement to an offer and gets no reply; without it, the first DO ECHO_ is answered
// with WILL ECHO_ and the second, which changes nothing, with silence.
const AnswerCase answer_cases[] = {
    {"client agrees to what the door asked", true,
     IAC + DO + ECHO_ + IAC + DO + SGA + IAC + DO + BINARY + IAC + WILL + BINARY + IAC + WILL + SGA,
     ""},
    {"client refuses binary: no answer to a refusal", true,
     IAC + DONT + BINARY + IAC + WONT + BINARY, ""},
    {"unasked DO of a door option is agreed once", false, IAC + DO + ECHO_ + IAC + DO + ECHO_,
     IAC + WILL + ECHO_},
    {"unknown DO is refused", false, IAC + DO + TTYPE, IAC + WONT + TTYPE},
    {"unknown WILL is refused", true, IAC + WILL + NAWS, IAC + DONT + NAWS},
    {"client may not echo", true, IAC + WILL + ECHO_, IAC + DONT + ECHO_},
    {"DONT of an option that is on is confirmed", true, IAC + DO + ECHO_ + IAC + DONT + ECHO_,
     IAC + WONT + ECHO_},
    {"DONT of an option that is off is ignored", false, IAC + DONT + ECHO_ + IAC + WONT + NAWS, ""},
    {"WONT of an option that is on is confirmed", true, IAC + WILL + SGA + IAC + WONT + SGA,
     IAC + DONT + SGA},
};

TEST(TelnetOptions, AnswerOnlyChangesAndNeverLoop) {
    for (const auto& c : answer_cases) {
        TelnetState t;
        if (c.greeted) telnet_greeting(t);
        // The inputs hold commands alone, so no data byte may come out.
        EXPECT_EQ(decode(t, c.in), "") << c.what;
        EXPECT_EQ(t.replies, c.reply) << c.what;
    }
}

// Two ends that each answer the other settle after the door's requests.
TEST(TelnetOptions, TwoDoorsTalkingSettle) {
    TelnetState a, b;
    std::string to_b = telnet_greeting(a);
    std::string to_a = telnet_greeting(b);
    // Both ends read what the other sent in the previous round, then their replies become the next
    // round's input. The limit of 10 rounds turns an endless exchange into a failed check instead
    // of a hang.
    for (int round = 0; round < 10 && !(to_a.empty() && to_b.empty()); ++round) {
        decode(b, to_b);
        decode(a, to_a);
        to_b.swap(a.replies);
        // After the swap a.replies holds the bytes b has already read; without the clear they
        // would be sent again.
        a.replies.clear();
        to_a.swap(b.replies);
        b.replies.clear();
    }
    EXPECT_TRUE(to_a.empty() && to_b.empty());
}

// The comparison covers the order too: three offers of the door's own options, then two requests
// to the client.
TEST(TelnetGreeting, AsksForBinaryEchoAndGoAhead) {
    TelnetState t;
    EXPECT_EQ(telnet_greeting(t), IAC + WILL + ECHO_ + IAC + WILL + SGA + IAC + WILL + BINARY +
                                      IAC + DO + BINARY + IAC + DO + SGA);
}

// The door asks DO TTYPE and SEND at once; what the client answers settles it.
struct TerminalTypeCase {
    const char* what;
    std::string in;  // the client's bytes
    // Settled means there is nothing left to wait for, which a refusal achieves as well as a name;
    // given is true just for a name.
    bool settled;
    bool given;
    std::string type;
    std::string reply;
};
// BINARY stands here for the zero byte that comes before a name, while "\x01" in the same place is
// a request and must not settle anything. A plain refusal gets no reply, but a refusal after WILL
// turns off an option that was on and is confirmed with DONT. Of the 50 letters in the last case
// 40 are kept.
const TerminalTypeCase terminal_type_cases[] = {
    {"agrees, then names itself",
     IAC + WILL + TTYPE + IAC + SB + TTYPE + BINARY + "xterm-256color" + IAC + SE, true, true,
     "xterm-256color", ""},
    {"had the option on already: names itself only",
     IAC + SB + TTYPE + BINARY + "SYNCTERM" + IAC + SE, true, true, "SYNCTERM", ""},
    {"refuses", IAC + WONT + TTYPE, true, false, "", ""},
    {"agrees and then refuses", IAC + WILL + TTYPE + IAC + WONT + TTYPE, true, false, "",
     IAC + DONT + TTYPE},
    {"no answer yet", IAC + DO + ECHO_, false, false, "", ""},
    {"agreed, name still to come", IAC + WILL + TTYPE, false, false, "", ""},
    {"a SEND back is not a name", IAC + SB + TTYPE + "\x01" + IAC + SE, false, false, "", ""},
    {"another option's sub-negotiation", IAC + SB + NAWS + BINARY + "xterm" + IAC + SE, false,
     false, "", ""},
    {"a name longer than 40 is cut", IAC + SB + TTYPE + BINARY + std::string(50, 'v') + IAC + SE,
     true, true, std::string(40, 'v'), ""},
};

TEST(TelnetTerminalType, AskedAndAnswered) {
    for (const auto& c : terminal_type_cases) {
        TelnetState t;
        telnet_greeting(t);
        EXPECT_EQ(telnet_ask_terminal_type(t),
                  IAC + DO + TTYPE + IAC + SB + TTYPE + "\x01" + IAC + SE);
        EXPECT_FALSE(telnet_terminal_type_settled(t));
        // The trailing "ok" shows that the decoder is back in plain data after the client's
        // answer, also when a long name was cut.
        EXPECT_EQ(decode(t, c.in + "ok"), "ok") << c.what;
        EXPECT_EQ(telnet_terminal_type_settled(t), c.settled) << c.what;
        EXPECT_EQ(t.terminal_type_given, c.given) << c.what;
        EXPECT_EQ(t.terminal_type, c.type) << c.what;
        EXPECT_EQ(t.replies, c.reply) << c.what;
    }
}

TEST(TelnetTerminalType, NameSplitAcrossReads) {
    // The doubled 0xFF inside the name stands for one byte, so the name is tmux, 0xFF, 256
    // wherever the cut falls, even between the two halves of the pair.
    const std::string in = IAC + SB + TTYPE + BINARY + "tmux" + IAC + IAC + "256" + IAC + SE + "!";
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        TelnetState t;
        telnet_ask_terminal_type(t);
        std::string data = decode(t, in.substr(0, cut));
        data += decode(t, in.substr(cut));
        EXPECT_EQ(data, "!") << cut;
        EXPECT_EQ(t.terminal_type,
                  "tmux\xff"
                  "256")
            << cut;
    }
}

TEST(TelnetEncode, DoublesOnly0xFF) {
    const std::string out = "a\xff\xff\r\n\xfe" + std::string(1, '\0');
    // The encoder appends, so the x already in the buffer must survive. Two 0xFF bytes become
    // four, while CR LF, 0xFE and NUL go out as they are.
    std::string to = "x";
    telnet_encode(reinterpret_cast<const uint8_t*>(out.data()), int(out.size()), to);
    EXPECT_EQ(to, "xa\xff\xff\xff\xff\r\n\xfe" + std::string(1, '\0'));
}

}  // namespace
