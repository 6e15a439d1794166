// tests/callerio/serial_test.cpp - both serial drivers on real descriptors
// (socketpair, telnet socketpair, pty): order and transparency, XOFF hold,
// Ctrl-K, 227, seven bits, the send waits, the carrier watch on the fake
// clock, hang-up and the BIOS-style service's echo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "callerio/console.h"
#include "callerio/display.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/pcboard_sys.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "support/utilities.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/line_pair.h"

namespace {

enum class Driver { uart, bios };

const LocalTime start_time{2026, 12, 22, 10, 0, 0, 0};

int64_t fake_ms() {
    LocalTime t = clock_now();
    return ((int64_t(t.hour) * 60 + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10;
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xff);
    return s;
}

std::string doubled_ff(const std::string& s) {
    std::string out;
    for (char c : s) {
        out.push_back(c);
        if (uint8_t(c) == 0xff) out.push_back(c);
    }
    return out;
}

// What the door's receiver gives within a real-time deadline.
std::string received(size_t count, int deadline_ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    std::string got;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        if (char_received()) {
            got.push_back(char(read_received()));
            continue;
        }
        pollfd p{line_fd(), POLLIN, 0};
        poll(&p, 1, 10);
    }
    return got;
}

// The door's receiver has taken everything the peer sent (it may all be
// dropped by the receive rules): the descriptor has nothing left to read.
void receive_all_sent() {
    for (int i = 0; i < 200; ++i) {
        char_received();
        pollfd p{line_fd(), POLLIN, 0};
        if (poll(&p, 1, 10) == 0) return;
    }
}

struct SerialTest : ::testing::Test {
    LinePair pair;

    void SetUp() override {
        door = DoorState();
        door.local_connect = false;
        door.use_bios_serial = false;
        door.com_port = 0;
        door.call_mode = '-';
        // An hour from 10:00, so that no time limit runs out while the door waits.
        set_sys_word(door.pcb_sys, pcbsys::logon_minute, 600);
        set_minutes_allowed(door.pcb_sys, 60);
        clock_use_fake(start_time);
        line_counter = 0;
        type_ahead.clear();
    }
    void TearDown() override {
        close_port();
        wait_set_before_block(nullptr);
        clock_use_system();
        line_hangup_signalled = 0;
        unsetenv("VEXCOM1");
        door = DoorState();
    }
    // The next case of a table starts from a closed port and a new pair.
    void fresh() {
        TearDown();
        pair.reset();
        SetUp();
    }
    void open_line(PairKind kind, Driver driver = Driver::uart) {
        door.use_bios_serial = driver == Driver::bios;
        make_line_pair(pair, kind);
        open_port();
        ASSERT_TRUE(port_is_open());
        if (kind == PairKind::telnet) {
            std::string greeting = telnet_greeting_bytes();
            ASSERT_EQ(peer_read_count(pair, greeting.size()), greeting);
        }
    }
};

struct Route {
    PairKind kind;
    Driver driver;
};
const Route routes[] = {
    {PairKind::socket, Driver::uart}, {PairKind::telnet, Driver::uart},
    {PairKind::pty, Driver::uart},    {PairKind::socket, Driver::bios},
    {PairKind::telnet, Driver::bios}, {PairKind::pty, Driver::bios},
};

TEST_F(SerialTest, EveryByteArrivesUnchangedAndInOrder) {
    const std::string all = pattern(256) + pattern(600);
    for (const Route& r : routes) {
        SCOPED_TRACE(std::string(pair_name(r.kind)) +
                     (r.driver == Driver::bios ? " bios" : " uart"));
        fresh();
        open_line(r.kind, r.driver);
        send_text(all);
        flush_output();
        EXPECT_EQ(transmit_queued(), 0);
        const std::string want = r.kind == PairKind::telnet ? doubled_ff(all) : all;
        EXPECT_EQ(peer_read_count(pair, want.size()), want);
        EXPECT_EQ(peer_read_now(pair), "");
    }
}

// A long display to a caller that reads in small pieces: the rings and the
// waits above 2400 and 2700 lose and reorder nothing.
TEST_F(SerialTest, MegabyteToASlowReaderArrivesWhole) {
    clock_use_system();
    const std::string all = pattern(1 << 20);
    for (PairKind kind : {PairKind::socket, PairKind::telnet, PairKind::pty}) {
        SCOPED_TRACE(pair_name(kind));
        fresh();
        clock_use_system();
        door.call_mode = 'S';  // on the real clock no time limit is kept
        open_line(kind);
        const std::string want = kind == PairKind::telnet ? doubled_ff(all) : all;
        SlowReader reader(pair.peer_fd, 97);
        for (size_t at = 0; at < all.size(); at += 200) {
            send_text(std::string_view(all).substr(at, 200));
            wait_transmit_room();
            ASSERT_LE(transmit_queued(), 2955);
        }
        flush_output();
        std::string got = reader.wait_for(want.size());
        reader.stop();
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
    }
}

// A long display is not written piece by piece, but nothing of it stays
// behind: what is queued reaches the caller when the door next waits, or when
// the door ends without waiting.
TEST_F(SerialTest, QueuedOutputLeavesWhenTheDoorWaitsOrEnds) {
    const std::string all = pattern(2600);
    for (bool ends : {false, true}) {
        SCOPED_TRACE(ends ? "exit" : "wait");
        fresh();
        open_line(PairKind::socket);
        if (!ends) {
            send_text(all);
            give_up_time();
        } else {
            // The child opens the line itself: the door's end is shared with
            // it, and the child's exit puts the descriptor's mode back.
            close_port();
            ChildResult r = run_child([&] {
                door.use_bios_serial = false;
                open_port();
                send_text(all);
                process_exit(0);
            });
            EXPECT_EQ(r.exit_code, 0);
        }
        EXPECT_EQ(peer_read_count(pair, all.size()), all);
    }
}

TEST_F(SerialTest, XoffHoldsOutputUntilAnyCharacter) {
    struct Case {
        uint8_t xoff;       // the XOFF character in force
        char sent;          // what the caller types
        bool holds;         // output stops
        const char* input;  // what the door reads as keys
    };
    const Case cases[] = {
        {19, '\x13', true, ""},
        {255, '\x13', false, "\x13"},  // at a prompt Ctrl-S is an ordinary key
        {255, '\xff', true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.xoff));
        fresh();
        open_line(PairKind::socket);
        set_xoff_char(c.xoff);
        peer_send(pair, std::string(1, c.sent));
        EXPECT_EQ(received(strlen(c.input), 200), c.input);
        receive_all_sent();
        EXPECT_EQ(transmit_held(), c.holds);
        if (!c.holds) continue;
        send_text("held text");
        set_xoff_char(c.xoff);
        service_port();
        EXPECT_EQ(transmit_queued(), 9);
        EXPECT_EQ(peer_read_now(pair), "");
        // Any next character releases and is itself dropped.
        peer_send(pair, "q");
        receive_all_sent();
        EXPECT_FALSE(transmit_held());
        EXPECT_EQ(receive_queued(), 0);
        EXPECT_EQ(peer_read_count(pair, 9), "held text");
    }
}

TEST_F(SerialTest, CtrlKDropsQueuedOutput) {
    open_line(PairKind::socket);
    size_t filler = fill_door_side(pair);
    send_text(std::string(500, 'x'));
    EXPECT_EQ(transmit_queued(), 500);
    peer_send(pair, "\x0b");
    receive_all_sent();
    EXPECT_EQ(transmit_queued(), 0);
    EXPECT_EQ(receive_queued(), 0);
    EXPECT_EQ(line_counter, 2000);
    EXPECT_EQ(type_ahead.view(), "\r");
    EXPECT_EQ(peer_read_count(pair, filler).size(), filler);
    flush_output();
    EXPECT_EQ(peer_read_now(pair), "");
}

// Ctrl-K from the caller while a long file is being shown: the display stops
// at its next line instead of running to the end.
TEST_F(SerialTest, CtrlKStopsADisplay) {
    ScratchDir dir;
    std::string text;
    for (int i = 100; i < 400; ++i) text += "line " + std::to_string(i) + "\r\n";
    write_file(dir.file("long.txt"), text);
    open_line(PairKind::socket);
    fill_door_side(pair);
    static LinePair* peer = nullptr;
    static bool sent = false;
    peer = &pair;
    sent = false;
    // The caller presses Ctrl-K once the display has filled the line.
    wait_set_before_block([] {
        if (!sent) peer_send(*peer, "\x0b");
        sent = true;
    });
    door.call_mode = 'S';  // no time limit to run out
    line_counter = -30000;
    display_file(dir.file("long.txt"));
    wait_set_before_block(nullptr);
    EXPECT_TRUE(sent);
    EXPECT_GE(line_counter, 2000);
    std::string got = peer_read_count(pair, 1 << 20, 300);
    EXPECT_EQ(got.find("line 399"), std::string::npos);
}

TEST_F(SerialTest, ReceiveRulesOfEachDriver) {
    struct Case {
        Driver driver;
        bool seven_bit;
        std::string sent;
        std::string keys;
    };
    const Case cases[] = {
        {Driver::uart, false,
         "a\xe3"
         "b",
         "ab"},  // 227 never reaches the input
        {Driver::uart, true, "\xc1\xe3\xb1", "A1"},
        {Driver::uart, false, "\xc1", "\xc1"},
        {Driver::bios, true, "\xc1", "\xc1"},  // the BIOS service delivers bytes unchanged
        {Driver::bios, false, "\x13\x0b\xe3z", "\x13\x0b\xe3z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        fresh();
        door.seven_bit = c.seven_bit;
        open_line(PairKind::socket, c.driver);
        peer_send(pair, c.sent);
        EXPECT_EQ(received(c.keys.size()), c.keys);
        receive_all_sent();
        EXPECT_EQ(receive_queued(), 0);
        EXPECT_FALSE(transmit_held());
    }
}

TEST_F(SerialTest, TelnetCommandsNeverReachTheInput) {
    open_line(PairKind::telnet);
    peer_send(pair, std::string("\xff\xfd\x01"
                                "a\xff\xfa\x18\x00xterm",
                                12));
    EXPECT_EQ(received(1), "a");
    peer_send(pair, std::string("\xff\xf0\r\0\xff\xff\r\n", 8));
    EXPECT_EQ(received(3), "\r\xff\r");
    receive_all_sent();
    EXPECT_EQ(receive_queued(), 0);
}

// send_text waits for room only above 2700 queued; a caller that reads
// nothing keeps the ring full until the wait lets it read.
TEST_F(SerialTest, SendWaitsOnlyAbove2700Queued) {
    struct Case {
        int queued;
        bool waits;
    };
    for (const Case& c : {Case{2700, false}, Case{2701, true}}) {
        SCOPED_TRACE(c.queued);
        fresh();
        open_line(PairKind::socket);
        size_t filler = fill_door_side(pair);
        const std::string all = pattern(size_t(c.queued) + 255);
        for (int at = 0; at < c.queued; at += 255) {
            send_text(
                std::string_view(all).substr(size_t(at), size_t(std::min(255, c.queued - at))));
        }
        ASSERT_EQ(transmit_queued(), c.queued);
        static LinePair* peer = nullptr;
        static int queued_at_first_wait = -1;
        static std::string drained;
        peer = &pair;
        queued_at_first_wait = -1;
        drained.clear();
        // The caller reads only while the door waits.
        wait_set_before_block([] {
            if (queued_at_first_wait < 0) queued_at_first_wait = transmit_queued();
            drained += peer_read_now(*peer);
        });
        send_text(std::string_view(all).substr(size_t(c.queued)));
        wait_set_before_block(nullptr);
        if (c.waits) {
            EXPECT_EQ(queued_at_first_wait, c.queued);
            EXPECT_LE(transmit_queued(), 2400 + 255);
        } else {
            EXPECT_EQ(queued_at_first_wait, -1);
            EXPECT_EQ(transmit_queued(), c.queued + 255);
        }
        // Nothing lost or reordered on the way.
        SlowReader reader(pair.peer_fd, 4096);
        flush_output();
        const std::string wire = std::string(filler, '\0') + all;
        std::string got = drained + reader.wait_for(wire.size() - drained.size());
        reader.stop();
        EXPECT_TRUE(got == wire);
    }
}

TEST_F(SerialTest, LostLineNeverHoldsTheWaits) {
    open_line(PairKind::socket);
    fill_door_side(pair);
    while (transmit_queued() <= 2400) send_text(std::string(100, 'x'));
    peer_hang_up(pair);
    wait_transmit_room();
    EXPECT_EQ(transmit_queued(), 0);
    send_text(std::string(255, 'z'));
    flush_output();
    EXPECT_EQ(transmit_queued(), 0);
    EXPECT_FALSE(carrier_present());
    EXPECT_EQ(read_received(), 227);
}

// The carrier gone for one second: the second look two seconds later finds
// it back and nothing happens.
TEST_F(SerialTest, CarrierGoneForOneSecondChangesNothing) {
    open_line(PairKind::socket);
    static int64_t back_at = 0;
    back_at = fake_ms() + 1000;
    line_hangup_signalled = 1;
    wait_set_before_block([] {
        if (fake_ms() >= back_at) line_hangup_signalled = 0;
    });
    EXPECT_FALSE(carrier_present());
    int64_t before = fake_ms();
    check_carrier();
    EXPECT_GE(fake_ms() - before, 2000);
    EXPECT_FALSE(door.logged_off);
    EXPECT_TRUE(carrier_present());
}

TEST_F(SerialTest, CarrierGoneForGoodLogsTheCallerOff) {
    struct Case {
        char call_mode;
        bool logged;
    };
    for (const Case& c : {Case{'-', true}, Case{'N', true}, Case{'S', false}}) {
        SCOPED_TRACE(c.call_mode);
        fresh();
        ScratchDir dir;
        door.caller_log_file = dir.file("caller.log");
        door.call_mode = c.call_mode;
        open_line(PairKind::socket);
        check_carrier();
        EXPECT_FALSE(door.logged_off);
        peer_hang_up(pair);
        int64_t before = fake_ms();
        check_carrier();
        EXPECT_GE(fake_ms() - before, 2000);
        EXPECT_TRUE(door.logged_off);
        bool has_line =
            read_file(dir.file("caller.log")).find("Carrier Lost ...") != std::string::npos;
        EXPECT_EQ(has_line, c.logged);
    }
}

TEST_F(SerialTest, CarrierWatchQuietOnceTheCallIsEnding) {
    for (int which = 0; which < 2; ++which) {
        fresh();
        ScratchDir dir;
        door.caller_log_file = dir.file("caller.log");
        open_line(PairKind::socket);
        peer_hang_up(pair);
        door.logged_off = which == 0;
        door.logoff_done = which == 1;
        int64_t before = fake_ms();
        check_carrier();
        EXPECT_EQ(fake_ms(), before) << which;
        EXPECT_FALSE(file_exists(dir.file("caller.log"))) << which;
    }
}

TEST_F(SerialTest, HangUpWaitsWhenTheSpeedsDiffer) {
    struct Case {
        const char* connect;
        const char* port;
        int64_t wait_ms;
    };
    const Case cases[] = {
        {"2400 ", "9600 ", 5000},
        {"9600 ", "9600 ", 0},
        {"19200", "1920 ", 5000},  // all five characters count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connect);
        fresh();
        set_sys_text(door.pcb_sys, pcbsys::connect_speed, 5, c.connect);
        set_sys_text(door.pcb_sys, pcbsys::port_speed, 5, c.port);
        open_line(PairKind::socket);
        send_text("bye\r\n");
        int64_t before = fake_ms();
        hang_up();
        int64_t waited = fake_ms() - before;
        EXPECT_GE(waited, c.wait_ms);
        EXPECT_LT(waited, c.wait_ms + 1000);
        // Everything queued went out before DTR dropped, which lets go of
        // an fd: socket.
        EXPECT_EQ(peer_read_count(pair, 5), "bye\r\n");
        EXPECT_FALSE(carrier_present());
    }
}

// A line without a modem behind it (Synchronet's "Telne" beside "38400"):
// the hang-up waits only while the kernel still holds bytes for a caller
// who is there, at most the same 5 seconds.
TEST_F(SerialTest, HangUpWithoutAModemWaitsOnlyForTheKernel) {
    struct Case {
        const char* what;
        PairKind kind;
        bool caller_reads;  // what was sent, before the hang-up
        bool caller_gone;
        int64_t wait_ms;
    };
    const Case cases[] = {
        {"socket, all read", PairKind::socket, true, false, 0},
        {"socket, caller gone", PairKind::socket, false, true, 0},
        {"socket, nothing read", PairKind::socket, false, false, 5000},
        {"pty, all read", PairKind::pty, true, false, 0},
        {"pty, caller gone", PairKind::pty, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        set_sys_text(door.pcb_sys, pcbsys::connect_speed, 5, "Telne");
        set_sys_text(door.pcb_sys, pcbsys::port_speed, 5, "38400");
        open_line(c.kind);
        send_text("bye\r\n");
        flush_output();
        if (c.caller_reads) {
            EXPECT_EQ(peer_read_count(pair, 5), "bye\r\n");
        }
        if (c.caller_gone) peer_hang_up(pair);
        int64_t before = fake_ms();
        hang_up();
        int64_t waited = fake_ms() - before;
        EXPECT_GE(waited, c.wait_ms);
        EXPECT_LE(waited, c.wait_ms + 100);
    }
}

// While the caller holds output with XOFF, or reads nothing, a wait for the
// transmitter keeps the call going: the sysop's keys and the time limit
// act, and once either ends the call the wait is over within 10 seconds.
TEST_F(SerialTest, WaitForTheTransmitterKeepsTheCallAttended) {
    struct Case {
        const char* what;
        bool xoff;       // else the caller stops reading
        bool sysop_key;  // else the time limit runs out
        bool flush;      // flush_output, else the wait for room
    };
    const Case cases[] = {
        {"XOFF, sysop's disconnect, room", true, true, false},
        {"XOFF, time limit, flush", true, false, true},
        {"not reading, sysop's disconnect, flush", false, true, true},
        {"not reading, time limit, room", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ScratchDir dir;
        door.caller_log_file = dir.file("caller.log");
        console_clear_keys();
        open_line(PairKind::socket);
        if (c.xoff) {
            peer_send(pair, "\x13");
            receive_all_sent();
            ASSERT_TRUE(transmit_held());
        } else {
            fill_door_side(pair);
        }
        for (int i = 0; i < 10; ++i) send_text(std::string(255, 'x'));
        ASSERT_GT(transmit_queued(), 2400);
        if (c.sysop_key)
            console_push_key(0, 0x42);  // F8: disconnect
        else
            set_minutes_allowed(door.pcb_sys, 2);  // ends at 10:02
        int64_t before = fake_ms();
        if (c.flush)
            flush_output();
        else
            wait_transmit_room();
        int64_t waited = fake_ms() - before;
        EXPECT_TRUE(door.logged_off);
        std::string log = read_file(dir.file("caller.log"));
        if (c.sysop_key) {
            EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
            EXPECT_LE(waited, 13000);  // 10 s without progress, seen on the second
        } else {
            EXPECT_NE(log.find("Time Limit Exceeded!"), std::string::npos) << log;
            EXPECT_GE(waited, 120000);
            EXPECT_LE(waited, 120000 + 13000);
        }
        // The rest of the output is given up: the door goes its way out.
        send_text("more");
        flush_output();
        EXPECT_EQ(transmit_queued(), 0);
    }
}

TEST_F(SerialTest, ClosePortWithoutOpenPortChangesNothing) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int flags = fcntl(fds[1], F_GETFL);
    setenv("VEXCOM1", ("fd:" + std::to_string(fds[1])).c_str(), 1);
    close_port();
    EXPECT_FALSE(port_is_open());
    EXPECT_FALSE(line_is_open());
    EXPECT_TRUE(door.use_bios_serial);
    EXPECT_EQ(fcntl(fds[1], F_GETFL), flags);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(SerialTest, ClosePortSendsWhatIsQueuedAndGivesTheLineBack) {
    open_line(PairKind::socket);
    int flags_open = fcntl(pair.door_fd, F_GETFL);
    EXPECT_NE(flags_open & O_NONBLOCK, 0);
    send_text("last words");
    close_port();
    EXPECT_TRUE(door.use_bios_serial);
    EXPECT_EQ(fcntl(pair.door_fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(peer_read_count(pair, 10), "last words");
}

// What the caller sends as the line is handed to an outside program (the
// receiver's first handshake byte, sent as the caller starts it) is left on
// the line for the program, and what the door had taken in and not used is
// dropped; what the door still had to send goes first, and a caller's XOFF
// holding it is still lifted by the next character.
TEST_F(SerialTest, TheCallersBytesAtAHandOverAreTheProgramsOwn) {
    for (const Route& r : {routes[0], routes[2], routes[3]}) {
        SCOPED_TRACE(std::string(pair_name(r.kind)) +
                     (r.driver == Driver::bios ? " bios" : " uart"));
        fresh();
        open_line(r.kind, r.driver);
        peer_send(pair, "\rC");
        ASSERT_EQ(received(1), "\r");
        ASSERT_EQ(receive_queued(), 1);  // an early handshake byte, taken in
        send_text("Ready to start the file transfer");
        peer_send(pair, "C");
        pollfd p{line_fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        release_port();
        EXPECT_EQ(peer_read_count(pair, 32), "Ready to start the file transfer");
        char c = 0;
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        EXPECT_EQ(read(line_fd(), &c, 1), 1);
        EXPECT_EQ(c, 'C');
        take_back_port();
        EXPECT_EQ(receive_queued(), 0);
    }

    fresh();
    open_line(PairKind::socket);
    peer_send(pair, "\x13");
    receive_all_sent();
    ASSERT_TRUE(transmit_held());
    send_text("held");
    peer_send(pair, "q");
    release_port();
    EXPECT_EQ(peer_read_count(pair, 4), "held");
    take_back_port();
}

// A line that cannot be opened is no carrier: the call ends as if lost.
TEST_F(SerialTest, LineThatCannotOpenEndsTheCall) {
    for (const char* dev : {"/nonexistent/line", "fd:987"}) {
        fresh();
        setenv("VEXCOM1", dev, 1);
        open_port();
        EXPECT_FALSE(port_is_open()) << dev;
        send_text("nowhere");
        EXPECT_EQ(transmit_queued(), 0) << dev;
        EXPECT_FALSE(carrier_present()) << dev;
        EXPECT_EQ(read_received(), 227) << dev;
        check_carrier();
        EXPECT_TRUE(door.logged_off) << dev;
    }
}

TEST_F(SerialTest, LocalCallerOpensNoLine) {
    door.local_connect = true;
    door.com_port = 1;
    setenv("VEXCOM1", "/nonexistent/line", 1);
    open_port();
    EXPECT_EQ(door.com_port, -1);
    EXPECT_FALSE(line_is_open());
    send_text("nowhere");
    EXPECT_EQ(transmit_queued(), 0);
    EXPECT_TRUE(carrier_present());
    check_carrier();
    EXPECT_FALSE(door.logged_off);
}

TEST_F(SerialTest, TakeOffHookSendsTheCommandThenDropsDtr) {
    door.dat.modem_offhook_command = "ATH1";
    open_line(PairKind::pty);
    int64_t before = fake_ms();
    take_off_hook();
    EXPECT_GE(fake_ms() - before, 1600);
    EXPECT_TRUE(door.transmit_ignores_cts);
    // The sysop's line never reaches the caller; a CR wakes the modem first.
    EXPECT_EQ(peer_read_until(pair, "ATH1\r"), "\r\n\r\n\rATH1\r");
    EXPECT_NE(screen_dump_rows(1, 25).find("Going Off-Hook ..."), std::string::npos);
}

// The BIOS-style service shows what passes on the local screen itself: the
// door rubs out its echo of escape sequences, and makes no copy of its own.
TEST_F(SerialTest, BiosServiceEchoOfEscapesIsRubbedOut) {
    screen_reset();
    door.mirror_locally = false;
    open_line(PairKind::socket, Driver::bios);
    set_cursor(1, 5);
    send_text(
        "ab\x1b[2J"
        "cd\x1b[1;3");
    send_text("1mef");
    EXPECT_EQ(screen_dump_rows(5, 5), "|abcdef|\n");
    give_up_time();  // what was collected goes out as the door waits
    EXPECT_EQ(peer_read_count(pair, 17),
              "ab\x1b[2J"
              "cd\x1b[1;31mef");
    peer_send(pair, "k");
    EXPECT_EQ(received(1), "k");
    EXPECT_EQ(screen_dump_rows(5, 5), "|abcdefk|\n");
}

}  // namespace

// A long display leaves in few writes: the BIOS-style service in one per
// 4 KiB collected, the interrupt-style ring in one per 2400 queued, each
// plus one for every wait (a line that took only part); the bytes all come.
// (A pty may take the interrupt-style ring in part without a wait, the ring
// going on below 2400: that case is left out.)
TEST_F(SerialTest, ALongDisplayLeavesInFewWrites) {
    struct Case {
        PairKind kind;
        Driver driver;
        size_t size;
        size_t per_write;  // bytes a write carries at the least
    };
    const Case cases[] = {
        {PairKind::socket, Driver::bios, 148 * 1000, 4096},
        {PairKind::socket, Driver::bios, 1 << 20, 4096},
        {PairKind::pty, Driver::bios, 1 << 20, 4096},
        {PairKind::socket, Driver::uart, 1 << 20, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pair_name(c.kind)) +
                     (c.driver == Driver::bios ? " bios " : " uart ") + std::to_string(c.size));
        fresh();
        // On the real clock every wait is a poll that wait_block_count counts.
        clock_use_system();
        ScratchDir dir;
        std::string text;
        for (int i = 0; text.size() < c.size - 30; ++i)
            text += "\x1b[1;33m" + std::to_string(100000 + i) + " A LINE OF THE PRICE LIST\r\n";
        text += "THE LAST LINE\r\n";
        write_file(dir.file("list.txt"), text);
        door.call_mode = 'S';  // no time limit to run out
        open_line(c.kind, c.driver);
        SlowReader reader(pair.peer_fd, 1 << 16);
        line_counter = -30000;  // non-stop
        uint64_t writes = line_write_count();
        uint64_t waits = wait_block_count;
        display_file(dir.file("list.txt"));
        flush_output();
        writes = line_write_count() - writes;
        waits = wait_block_count - waits;
        std::string got = reader.wait_for(text.size());
        reader.stop();
        ASSERT_GE(got.size(), text.size());
        EXPECT_NE(got.find("THE LAST LINE\r\n"), std::string::npos);
        EXPECT_LE(writes, (got.size() + c.per_write - 1) / c.per_write + waits)
            << writes << " writes, " << waits << " waits for " << got.size() << " bytes";
    }
}
