// tests/platform/line_test.cpp - the line device: which device VEXCOM1/2
// name, raw mode kept to the BBS's speed and format and put back exactly,
// the carrier rules of lines without modem lines, DTR, the hang-up signals,
// telnet framing on the wire and telling whether descriptor 1 is the line.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "platform/line.h"
#include "platform/telnet.h"
#include "tests/support/line_pair.h"

namespace {

struct LineTest : ::testing::Test {
    void TearDown() override {
        line_close();
        line_hangup_signalled = 0;
        unsetenv("VEXCOM1");
        unsetenv("VEXCOM2");
        unsetenv("VEXCHARSET");
        unsetenv("VEXCLEARHOME");
    }
};

// Field by field: the struct has padding that tcgetattr leaves as it was.
bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

std::string read_line_for(int deadline_polls = 200) {
    std::string got;
    uint8_t buf[512];
    for (int i = 0; i < deadline_polls; ++i) {
        int n = line_read(buf, sizeof buf);
        if (n < 0) break;
        if (n > 0) {
            got.append(reinterpret_cast<char*>(buf), size_t(n));
            i = 0;
            continue;
        }
        if (!got.empty()) break;
        // Wait for the bytes with a deadline rather than spinning.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(line_fd(), &set);
        timeval tv{0, 20000};
        select(line_fd() + 1, &set, nullptr, nullptr, &tv);
    }
    return got;
}

TEST_F(LineTest, DeviceNamesComeFromTheEnvironment) {
    struct Case {
        const char* com1;
        const char* com2;
        int com_port;
        const char* want;
    };
    const Case cases[] = {
        {nullptr, nullptr, 0, "/dev/ttyS0"},  {nullptr, nullptr, 1, "/dev/ttyS1"},
        {nullptr, nullptr, -1, "/dev/ttyS0"}, {"stdio", "fd:7", 0, "stdio"},
        {"stdio", "fd:7", 1, "fd:7"},         {"telnet:5", nullptr, -1, "telnet:5"},
        {"", nullptr, 0, "/dev/ttyS0"},       {"stdio", "stdio", 2, ""},
    };
    for (const auto& c : cases) {
        if (c.com1)
            setenv("VEXCOM1", c.com1, 1);
        else
            unsetenv("VEXCOM1");
        if (c.com2)
            setenv("VEXCOM2", c.com2, 1);
        else
            unsetenv("VEXCOM2");
        EXPECT_EQ(line_device_name(c.com_port), c.want) << c.com_port;
    }
}

TEST_F(LineTest, OpensEachKindOfDevice) {
    struct Case {
        PairKind pair;
        LineKind want;
    };
    for (const Case& c :
         {Case{PairKind::socket, LineKind::fd}, Case{PairKind::telnet, LineKind::telnet},
          Case{PairKind::pty, LineKind::tty}}) {
        LinePair pair;
        make_line_pair(pair, c.pair);
        ASSERT_TRUE(line_open(0)) << pair_name(c.pair);
        EXPECT_EQ(line_kind(), c.want) << pair_name(c.pair);
        EXPECT_TRUE(line_carrier()) << pair_name(c.pair);
        line_close();
        EXPECT_FALSE(line_is_open());
    }
}

TEST_F(LineTest, RefusesWhatItCannotOpen) {
    const char* bad[] = {"/nonexistent/tty", "fd:999", "fd:x", "telnet:", "fd:-1"};
    for (const char* dev : bad) {
        setenv("VEXCOM1", dev, 1);
        EXPECT_FALSE(line_open(0)) << dev;
        EXPECT_FALSE(line_is_open()) << dev;
    }
    EXPECT_FALSE(line_open(2));
}

TEST_F(LineTest, BytesPassUnchangedBothWays) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(char(i));
    for (PairKind kind : {PairKind::socket, PairKind::pty}) {
        LinePair pair;
        make_line_pair(pair, kind);
        ASSERT_TRUE(line_open(0));
        ASSERT_EQ(line_write(reinterpret_cast<const uint8_t*>(all.data()), 256), 256);
        EXPECT_EQ(peer_read_count(pair, 256), all) << pair_name(kind);
        peer_send(pair, all);
        std::string got;
        while (got.size() < 256) {
            std::string more = read_line_for();
            if (more.empty()) break;
            got += more;
        }
        EXPECT_EQ(got, all) << pair_name(kind);
        line_close();
    }
}

// A cooked pty at 2400 baud, 7 data bits, even parity: raw for the door,
// speed and format untouched, and the very same mode back at close.
TEST_F(LineTest, PtyIsRawWithItsSpeedAndFormatThenRestored) {
    LinePair pair;
    make_line_pair(pair, PairKind::pty);
    int slave = open(pair.device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios before;
    tcgetattr(slave, &before);
    before.c_cflag = (before.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB;
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &before), 0);
    tcgetattr(slave, &before);
    int flags_before = fcntl(slave, F_GETFL);

    setenv("VEXCOM1", ("fd:" + std::to_string(slave)).c_str(), 1);
    ASSERT_TRUE(line_open(0));
    termios raw;
    tcgetattr(slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(raw.c_cflag & (CSIZE | PARENB | CSTOPB), before.c_cflag & (CSIZE | PARENB | CSTOPB));
    EXPECT_EQ(cfgetospeed(&raw), B2400);
    EXPECT_EQ(cfgetispeed(&raw), B2400);
    EXPECT_NE(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
    // Nothing waiting is not end of file.
    uint8_t b;
    EXPECT_EQ(line_read(&b, 1), 0);
    EXPECT_TRUE(line_carrier());

    line_close();
    termios after;
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_mode(before, after));
    EXPECT_EQ(fcntl(slave, F_GETFL), flags_before);
    // An inherited descriptor stays open for the BBS.
    EXPECT_GE(fcntl(slave, F_GETFD), 0);
    close(slave);
}

// Lines without modem lines: the carrier is "the other end still open", and
// once gone it stays gone until the line is closed.
TEST_F(LineTest, OtherEndClosingIsALostCarrier) {
    for (PairKind kind : {PairKind::socket, PairKind::telnet, PairKind::pty}) {
        LinePair pair;
        make_line_pair(pair, kind);
        ASSERT_TRUE(line_open(0));
        EXPECT_TRUE(line_carrier()) << pair_name(kind);
        peer_hang_up(pair);
        EXPECT_FALSE(line_carrier()) << pair_name(kind);
        uint8_t buf[16];
        EXPECT_EQ(line_read(buf, sizeof buf), -1) << pair_name(kind);
        EXPECT_EQ(line_write(buf, 1), -1) << pair_name(kind);
        EXPECT_TRUE(line_lost()) << pair_name(kind);
        line_close();
    }
}

TEST_F(LineTest, EndOfFileFoundByReadingIsSticky) {
    LinePair pair;
    make_line_pair(pair, PairKind::socket);
    ASSERT_TRUE(line_open(0));
    peer_send(pair, "ab");
    shutdown(pair.peer_fd, SHUT_WR);
    std::string got = read_line_for();
    EXPECT_EQ(got, "ab");
    uint8_t b;
    EXPECT_EQ(line_read(&b, 1), -1);
    EXPECT_FALSE(line_carrier());
}

// A telnet socket is the door's call and ends; an fd: socket is the BBS's
// (a relay that stays the BBS's for its later doors): the door lets go of it,
// and the BBS, which holds the same socket, can still reach the caller.
TEST_F(LineTest, LoweringDtrEndsATelnetSocketAndLetsGoOfAnFdSocket) {
    struct Case {
        PairKind kind;
        bool connection_ends;
    };
    for (const Case& c : {Case{PairKind::telnet, true}, Case{PairKind::socket, false}}) {
        SCOPED_TRACE(pair_name(c.kind));
        LinePair pair;
        make_line_pair(pair, c.kind);
        ASSERT_TRUE(line_open(0));
        line_set_dtr(true);
        EXPECT_TRUE(line_carrier());
        line_set_dtr(false);
        EXPECT_FALSE(line_carrier());
        EXPECT_EQ(line_write(reinterpret_cast<const uint8_t*>("x"), 1), -1);
        line_close();
        if (c.connection_ends) {
            EXPECT_TRUE(peer_sees_end(pair));
        } else {
            peer_read_now(pair);
            ASSERT_EQ(send(pair.door_fd, "menu", 4, MSG_NOSIGNAL), 4);
            EXPECT_EQ(peer_read_count(pair, 4), "menu");
        }
    }
}

TEST_F(LineTest, LoweringDtrLeavesAPtyAlone) {
    LinePair pair;
    make_line_pair(pair, PairKind::pty);
    ASSERT_TRUE(line_open(0));
    line_set_dtr(false);
    EXPECT_TRUE(line_carrier());
    line_set_dtr(true);
    EXPECT_TRUE(line_carrier());
    EXPECT_TRUE(line_cts());
    line_close();
}

// SIGHUP and SIGTERM mean the caller is gone. SIGPIPE comes from any pipe
// or socket whose reader went away: it only fails that write, and on the
// line the EPIPE itself is the loss.
TEST_F(LineTest, HangUpSignalsMeanTheCarrierIsGone) {
    struct Case {
        int sig;
        bool gone;
    };
    for (const Case& c : {Case{SIGHUP, true}, Case{SIGTERM, true}, Case{SIGPIPE, false}}) {
        LinePair pair;
        make_line_pair(pair, PairKind::socket);
        ASSERT_TRUE(line_open(0));
        line_hangup_signalled = 0;
        raise(c.sig);  // the process goes on: the handler only takes note
        EXPECT_EQ(line_hangup_signalled, c.gone ? 1 : 0) << c.sig;
        EXPECT_EQ(line_carrier(), !c.gone) << c.sig;
        line_hangup_signalled = 0;
        EXPECT_TRUE(line_carrier()) << c.sig;
        line_close();
    }
}

TEST_F(LineTest, BrokenPipeElsewhereIsThatWritesOwnError) {
    LinePair pair;
    make_line_pair(pair, PairKind::socket);
    ASSERT_TRUE(line_open(0));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    EXPECT_EQ(line_hangup_signalled, 0);
    EXPECT_TRUE(line_carrier());
    // The caller's own end going away is a loss, seen by the write.
    peer_hang_up(pair);
    const uint8_t b = 'x';
    EXPECT_EQ(line_write(&b, 1), -1);
    EXPECT_TRUE(line_lost());
}

TEST_F(LineTest, TelnetFramingOnTheWire) {
    LinePair pair;
    make_line_pair(pair, PairKind::telnet);
    ASSERT_TRUE(line_open(0));
    const std::string greeting = telnet_greeting_bytes();
    EXPECT_EQ(peer_read_count(pair, greeting.size()), greeting);

    // The client's answers and a sub-negotiation split over two sends never
    // reach the door; an unknown option is refused on the wire.
    peer_send(pair, std::string("\xff\xfd\x01\xff\xfb\x00h\xff\xfa\x18", 10));
    std::string got = read_line_for();
    peer_send(pair, std::string("\x00vt100\xff\xf0i\r\0\xff\xfb\x1f", 14));
    got += read_line_for();
    EXPECT_EQ(got, "hi\r");
    EXPECT_EQ(peer_read_count(pair, 3), "\xff\xfe\x1f");

    const uint8_t out[] = {'a', 0xff, 'b'};
    EXPECT_EQ(line_write(out, 3), 3);
    EXPECT_EQ(peer_read_count(pair, 4),
              "a\xff\xff"
              "b");
    EXPECT_EQ(peer_read_now(pair), "");
}

// A socket that takes everything it is offered gets the drivers' output
// gathered, encoded, until line_gather_size bytes have come or a plain write
// follows; a pty, and a socket whose caller fell behind, get each piece as it
// comes, the rest staying with the driver.
TEST_F(LineTest, OutputIsGatheredOnASocketThatKeepsUp) {
    const int pieces = line_gather_size / 1000 + 1;
    struct Case {
        PairKind kind;
        bool gathers;
    };
    for (const Case& c :
         {Case{PairKind::socket, true}, Case{PairKind::telnet, true}, Case{PairKind::pty, false}}) {
        SCOPED_TRACE(pair_name(c.kind));
        LinePair pair;
        make_line_pair(pair, c.kind);
        ASSERT_TRUE(line_open(0));
        if (c.kind == PairKind::telnet) peer_read_count(pair, telnet_greeting_bytes().size());
        const uint8_t first[] = {'>'};
        ASSERT_EQ(line_write(first, 1), 1);
        ASSERT_EQ(peer_read_count(pair, 1), ">");

        const uint8_t out[] = {'a', 0xff, 'b'};
        std::string wire = c.kind == PairKind::telnet ? std::string(
                                                            "a\xff\xff"
                                                            "b",
                                                            4)
                                                      : std::string(
                                                            "a\xff"
                                                            "b",
                                                            3);
        EXPECT_EQ(line_gather2(out, 2, out + 2, 1), 3);
        if (c.gathers) {
            EXPECT_EQ(peer_read_now(pair), "");
            EXPECT_EQ(line_gathered(), int(wire.size()));
            EXPECT_EQ(line_pending(), 0);
            EXPECT_EQ(line_write(nullptr, 0), 0);
        }
        EXPECT_EQ(peer_read_count(pair, wire.size()), wire);
        EXPECT_EQ(line_gathered(), 0);

        if (!c.gathers) continue;
        // Pieces of 1000: the one that passes the gathering's size sends them all.
        const std::string piece(1000, 'x');
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        uint64_t writes = line_write_count();
        for (int i = 0; i < pieces; ++i) EXPECT_EQ(line_gather2(bytes, 1000, nullptr, 0), 1000);
        EXPECT_EQ(line_write_count() - writes, 1u);
        EXPECT_EQ(peer_read_count(pair, size_t(pieces) * 1000).size(), size_t(pieces) * 1000);
    }

    // The caller stops reading: what was gathered waits in the line layer,
    // and from then on the line takes only what the descriptor takes.
    LinePair pair;
    make_line_pair(pair, PairKind::socket);
    ASSERT_TRUE(line_open(0));
    const uint8_t first[] = {'>'};
    ASSERT_EQ(line_write(first, 1), 1);
    ASSERT_EQ(peer_read_count(pair, 1), ">");
    size_t filler = fill_door_side(pair);
    const std::string piece(1000, 'y');
    const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
    for (int i = 0; i < pieces; ++i) EXPECT_EQ(line_gather2(bytes, 1000, nullptr, 0), 1000);
    EXPECT_EQ(line_gather2(bytes, 1000, nullptr, 0), 0);
    const size_t held = size_t(pieces) * 1000;
    EXPECT_EQ(size_t(line_pending() + line_gathered()), held);
    std::string got = peer_read_count(pair, filler);
    for (int i = 0; i < 200 && line_pending() > 0; ++i) {
        line_write(nullptr, 0);
        got += peer_read_now(pair);
    }
    got += peer_read_count(pair, filler + held - got.size());
    EXPECT_EQ(got.size(), filler + held);
    EXPECT_EQ(got.substr(filler), std::string(held, 'y'));
}

// On a telnet line with no setting the door asks for the client's terminal
// type; the answer picks the profile. A club (0x05) shows which one the line
// took; what the caller typed meanwhile reaches the door.
TEST_F(LineTest, TerminalTypeChoosesTheProfile) {
    const std::string IAC = "\xff", WILL = "\xfb", WONT = "\xfc", SB = "\xfa", SE = "\xf0",
                      TTYPE = "\x18", IS = std::string(1, '\0');
    const std::string question = "\xff\xfd\x18\xff\xfa\x18\x01\xff\xf0";
    struct Case {
        const char* what;
        std::string answer;   // sent by the client before the door opens the line
        const char* charset;  // VEXCHARSET
        bool drop_file_utf8;  // the drop file named utf8
        bool asked;
        std::string club;
    };
    const Case cases[] = {
        {"xterm-256color", IAC + WILL + TTYPE + IAC + SB + TTYPE + IS + "xterm-256color" + IAC + SE,
         nullptr, false, true, "\xe2\x99\xa3"},
        {"PuTTY's upper case", IAC + WILL + TTYPE + IAC + SB + TTYPE + IS + "XTERM" + IAC + SE,
         nullptr, false, true, "\xe2\x99\xa3"},
        {"SYNCTERM", IAC + SB + TTYPE + IS + "SYNCTERM" + IAC + SE, nullptr, false, true, "\x05"},
        {"refused", IAC + WONT + TTYPE, nullptr, false, true, "\x05"},
        {"no answer within a moment", "", nullptr, false, true, "\x05"},
        {"the setting comes first", IAC + SB + TTYPE + IS + "xterm" + IAC + SE, "cp437", true,
         false, "\x05"},
        {"the setting on its own", "", "UTF8", false, false, "\xe2\x99\xa3"},
        {"the drop file's choice", IAC + SB + TTYPE + IS + "ansi" + IAC + SE, nullptr, true, false,
         "\xe2\x99\xa3"},
        {"auto asks over the drop file's choice", IAC + SB + TTYPE + IS + "ansi" + IAC + SE, "auto",
         true, true, "\x05"},
    };
    for (const auto& c : cases) {
        LinePair pair;
        make_line_pair(pair, PairKind::telnet);
        if (c.charset) {
            setenv("VEXCHARSET", c.charset, 1);
        } else {
            unsetenv("VEXCHARSET");
        }
        if (c.drop_file_utf8) line_choose_charset(Charset::utf8);
        peer_send(pair, c.answer + "hi");
        ASSERT_TRUE(line_open(0)) << c.what;
        const uint8_t club = 5;
        ASSERT_EQ(line_write(&club, 1), 1) << c.what;
        const std::string want = telnet_greeting_bytes() + (c.asked ? question : "") + c.club;
        EXPECT_EQ(peer_read_count(pair, want.size()), want) << c.what;
        EXPECT_EQ(read_line_for(), "hi") << c.what;
        line_close();
        line_forget_charset_choice();
    }
}

// A caller's terminal on a socket: it reads the door's probe and answers each
// cursor-position request where its cursor then stands, which depends on how
// it draws the three bytes between them; or it never answers, or hangs up.
enum class Terminal { utf8, wide, cp437, silent, hangs_up };

void play_terminal(LinePair& pair, Terminal kind, const std::string& before,
                   const std::string& between) {
    const std::string ask = "\x1b[6n";
    std::string got = peer_read_until(pair, ask + "\xe2\x96\x91" + ask);
    size_t first = got.find(ask), second = got.rfind(ask);
    if (first == std::string::npos || first == second) return;
    if (kind == Terminal::hangs_up) {
        peer_hang_up(pair);
        return;
    }
    if (kind == Terminal::silent) return;
    int columns = 0;
    for (size_t i = first + ask.size(); i < second; ++i) {
        bool continuation = (uint8_t(got[i]) & 0xC0) == 0x80;
        if (kind == Terminal::cp437 || !continuation) columns += kind == Terminal::wide ? 2 : 1;
    }
    peer_send(pair, before + "\x1b[5;7R" + between + "\x1b[5;" + std::to_string(7 + columns) + "R");
}

// VEXCHARSET=auto on a raw socket: the probe's answers pick the profile (a
// club, 0x05, shows which one the line took), the probe is erased where it
// stood, keys typed around the answers reach the door in order, no answer
// keeps cp437 and a hang-up during the probe is a lost carrier.
TEST_F(LineTest, AutoProbesTheTerminal) {
    struct Case {
        const char* what;
        Terminal terminal;
        std::string before, between;  // keys typed around the first answer
        std::string erase;            // what takes the probe off the screen
        std::string club;
    };
    const std::string at_start = "\x1b[5;7H\x1b[K", saved = "\x1b[u\x1b[K";
    const Case cases[] = {
        {"a UTF-8 terminal", Terminal::utf8, "", "", at_start, "\xe2\x99\xa3"},
        {"a UTF-8 terminal drawing it wide", Terminal::wide, "", "", at_start, "\xe2\x99\xa3"},
        {"a CP437 terminal", Terminal::cp437, "", "", at_start, "\x05"},
        {"keys typed meanwhile", Terminal::utf8, "1 ", "\x1b[A2", at_start, "\xe2\x99\xa3"},
        {"no answer", Terminal::silent, "", "", saved, "\x05"},
        {"a hang-up during the probe", Terminal::hangs_up, "", "", "", ""},
    };
    for (const Case& c : cases) {
        LinePair pair;
        make_line_pair(pair, PairKind::socket);
        setenv("VEXCHARSET", "auto", 1);
        std::thread terminal(play_terminal, std::ref(pair), c.terminal, c.before, c.between);
        bool opened = line_open(0);
        terminal.join();
        ASSERT_TRUE(opened) << c.what;
        if (c.terminal == Terminal::hangs_up) {
            uint8_t buf[16];
            EXPECT_EQ(line_read(buf, sizeof buf), -1) << c.what;
            EXPECT_FALSE(line_carrier()) << c.what;
            line_close();
            continue;
        }
        const uint8_t club = 5;
        ASSERT_EQ(line_write(&club, 1), 1) << c.what;
        const std::string want = c.erase + c.club;
        EXPECT_EQ(peer_read_count(pair, want.size()), want) << c.what;
        const std::string keys = c.before + c.between;
        if (!keys.empty()) {
            EXPECT_EQ(read_line_for(), keys) << c.what;
        }
        uint8_t buf[16];
        EXPECT_EQ(line_read(buf, sizeof buf), 0) << c.what;  // nothing of the answers left
        line_close();
    }
}

// The profile on a line: output converted as a whole (what the socket does
// not take at once follows in order), the caller's UTF-8 read back as CP437
// however it is cut, and switched off for a program run on the line.
TEST_F(LineTest, ProfilesOnTheWire) {
    for (PairKind kind : {PairKind::socket, PairKind::telnet}) {
        LinePair pair;
        make_line_pair(pair, kind);
        setenv("VEXCHARSET", "utf8", 1);
        unsetenv("VEXCLEARHOME");
        ASSERT_TRUE(line_open(0));
        const std::string greeting = kind == PairKind::telnet ? telnet_greeting_bytes() : "";
        ASSERT_EQ(peer_read_count(pair, greeting.size()), greeting);

        // A socket that takes only part of it at a time: what it does not
        // take is left to the writer, never a character cut in two.
        const std::string filler(fill_door_side(pair), '\0');
        SlowReader reader(pair.peer_fd, 97);
        const std::string out = "\x1b[2J" + std::string(3000, '\xb0') + "\xff";
        std::string want = "\x1b[2J\x1b[H";
        for (int i = 0; i < 3000; ++i) want += "\xe2\x96\x91";
        want += "\xc2\xa0";
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out.data());
        int done = 0;
        for (int round = 0; round < 2000; ++round) {
            int n = line_write(bytes + done, int(out.size()) - done);
            ASSERT_GE(n, 0);
            done += n;
            if (done == int(out.size()) && line_pending() == 0) break;
            EXPECT_LE(line_pending(), 3);  // the rest of one character (J and its homing)
            pollfd p{line_out_fd(), POLLOUT, 0};
            poll(&p, 1, 100);
        }
        EXPECT_EQ(done, int(out.size())) << pair_name(kind);
        EXPECT_EQ(line_pending(), 0) << pair_name(kind);
        EXPECT_EQ(reader.wait_for(filler.size() + want.size()), filler + want) << pair_name(kind);
        reader.stop();

        peer_send(pair, "Jos\xc3");
        std::string got = read_line_for();
        peer_send(pair, "\xa9!");
        got += read_line_for();
        EXPECT_EQ(got, "Jos\x82!") << pair_name(kind);

        line_set_charset_off(true);
        const uint8_t shade = 0xB0;
        ASSERT_EQ(line_write(&shade, 1), 1);
        EXPECT_EQ(peer_read_count(pair, 1), "\xb0") << pair_name(kind);
        peer_send(pair, "\xc3\xa9");
        EXPECT_EQ(read_line_for(), "\xc3\xa9") << pair_name(kind);
        line_set_charset_off(false);
        ASSERT_EQ(line_write(&shade, 1), 1);
        EXPECT_EQ(peer_read_count(pair, 3), "\xe2\x96\x91") << pair_name(kind);
        line_close();
    }
}

// cp437 with its homing: only the clear screen changes, 0xFF still doubled.
TEST_F(LineTest, Cp437HomesAClearScreen) {
    LinePair pair;
    make_line_pair(pair, PairKind::telnet);
    unsetenv("VEXCLEARHOME");
    ASSERT_TRUE(line_open(0));
    const std::string greeting = telnet_greeting_bytes();
    ASSERT_EQ(peer_read_count(pair, greeting.size()), greeting);
    const std::string out = "\xff\xb0\x1b[2J\x05";
    ASSERT_EQ(line_write(reinterpret_cast<const uint8_t*>(out.data()), int(out.size())),
              int(out.size()));
    const std::string want = "\xff\xff\xb0\x1b[2J\x1b[H\x05";
    EXPECT_EQ(peer_read_count(pair, want.size()), want);
    EXPECT_EQ(peer_read_now(pair), "");
}

// The caller on standard I/O through a cooked pty (as BBS packages run native
// doors): raw, descriptor 1 is the line, and the mode is back after close.
TEST_F(LineTest, StandardIoOnACookedPty) {
    struct Case {
        const char* device;  // %d: the pty slave's descriptor
        bool stdio_in_out;   // the slave on descriptors 0 and 1
        bool uses_stdout;
    };
    const Case cases[] = {
        {"stdio", true, true},
        {"fd:%d", true, true},    // the same file as descriptor 1
        {"fd:%d", false, false},  // descriptor 1 is something else
    };
    for (const auto& c : cases) {
        LinePair pair;
        make_line_pair(pair, PairKind::pty);
        pid_t child = fork();
        if (child == 0) {
            int slave = open(pair.device.c_str(), O_RDWR | O_NOCTTY);
            termios cooked;
            tcgetattr(slave, &cooked);
            int devnull = open("/dev/null", O_RDWR);
            dup2(c.stdio_in_out ? slave : devnull, 0);
            dup2(c.stdio_in_out ? slave : devnull, 1);
            // Descriptors 0 and 1 share one open file: its flags too.
            int flags_before = fcntl(0, F_GETFL);
            char dev[32];
            snprintf(dev, sizeof dev, c.device, slave);
            setenv("VEXCOM1", dev, 1);
            int fails = 0;
            if (!line_open(0)) _exit(10);
            if (line_uses_stdout() != c.uses_stdout) fails |= 1;
            termios raw;
            tcgetattr(slave, &raw);
            if (raw.c_lflag & (ICANON | ECHO)) fails |= 2;
            const uint8_t msg[] = {'o', 'k', '\n'};
            if (line_write(msg, 3) != 3) fails |= 4;
            line_close();
            termios back;
            tcgetattr(slave, &back);
            if (!same_mode(back, cooked)) fails |= 8;
            if (fcntl(0, F_GETFL) != flags_before || fcntl(1, F_GETFL) != flags_before) fails |= 16;
            _exit(fails);
        }
        // Raw output: the LF is not turned into CR LF.
        EXPECT_EQ(peer_read_until(pair, "\n"), "ok\n") << c.device;
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status)) << c.device;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.device << " " << c.stdio_in_out;
    }
}

// The local terminal is set up before the line opens: until then the named
// devices tell whether descriptor 1 will be the caller's.
TEST_F(LineTest, StdoutIsForeseenBeforeTheLineOpens) {
    struct Case {
        const char* com1;
        const char* com2;
        bool uses_stdout;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},
        {"stdio", nullptr, true},
        {nullptr, "stdio", true},
        {"fd:1", nullptr, true},
        {"/nonexistent/tty", "fd:77", false},
    };
    for (const auto& c : cases) {
        if (c.com1)
            setenv("VEXCOM1", c.com1, 1);
        else
            unsetenv("VEXCOM1");
        if (c.com2)
            setenv("VEXCOM2", c.com2, 1);
        else
            unsetenv("VEXCOM2");
        EXPECT_EQ(line_uses_stdout(), c.uses_stdout)
            << (c.com1 ? c.com1 : "-") << " " << (c.com2 ? c.com2 : "-");
    }
}

TEST_F(LineTest, NotOpenMeansNoCarrier) {
    EXPECT_FALSE(line_carrier());
    uint8_t b = 0;
    EXPECT_EQ(line_read(&b, 1), -1);
    EXPECT_EQ(line_write(&b, 1), -1);
    EXPECT_EQ(line_fd(), -1);
    line_set_dtr(false);
}

}  // namespace
