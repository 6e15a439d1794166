// tests/scenarios/hostile_test.cpp - the whole door against a hostile caller:
// a megabyte of random bytes, a 10 KB line without CR, a flood of input
// during a display, a telnet sub-negotiation that never ends. The sysop's
// keys still act meanwhile, the door's memory stays small (its peak is
// printed), and the call ends cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

// Far above what the door needs (about 2 MiB), far below what a door that
// kept what it was sent would take.
constexpr long memory_bound_kib = 64 * 1024;

const std::string f8_key = "\x1b[19~";

struct HostileBbs {
    BbsFixture bbs;
    explicit HostileBbs(int price_lines = 4000) {
        bbs.config.first_line = "I";  // the interrupt-style driver: XOFF and Ctrl-K taken
        bbs.config.departments = {{"Books", bbs.dir.path + "/DEPT1"}};
        log_caller_on_now(bbs.sys, 120);
        bbs.write();
        write_store_screens(bbs, 1);
        std::string prices;
        for (int i = 1; i <= price_lines; ++i)
            prices += "PRICE LINE " + std::to_string(i) + std::string(60, '.') + "\r\n";
        write_file(bbs.department_dir(1) + "/prices.lst", prices);
    }
};

// The call ends with exit 0 and the door's memory stayed small.
void expect_clean_end(Caller& c, const char* what) {
    int code = c.wait_exit();
    long peak = c.peak_rss_kib();
    std::printf("%s: exit %d, peak %ld KiB\n", what, code, peak);
    EXPECT_EQ(code, 0);
    EXPECT_LT(peak, memory_bound_kib);
}

void to_product_menu(Caller& c) {
    ASSERT_TRUE(play(c, {{"Press (Enter) to continue:", "\r"},
                         {"Do you need help?", "\r"},
                         {"DEPT SCREEN 1", "\r"},
                         {"Enter your Choice > ", ""}}));
}

// A megabyte of random bytes from the caller, Enter and Ctrl-K among them
// (Q left out, so that the store never lets the caller go): halfway the
// sysop's F8 ends the call while the rest still waits to be read.
TEST(Hostile, RandomMegabyteWhileTheSysopWatches) {
    HostileBbs h;
    Caller c = start_remote_door(h.bbs);
    to_product_menu(c);
    std::mt19937 random(12);
    std::string chunk(4096, '\0');
    for (int i = 0; i < 128; ++i) {
        for (char& b : chunk) {
            b = char(random() & 0xff);
            if (b == 'q' || b == 'Q') b = 'x';
        }
        ASSERT_TRUE(c.type_within(chunk, 10000)) << "the door stopped reading at " << i;
    }
    c.type_local(f8_key);
    for (int i = 0; i < 128 && c.running(); ++i) {
        if (!c.type_within(chunk, 1000)) break;  // the door is on its way out
    }
    expect_clean_end(c, "random megabyte");
    EXPECT_NE(read_file(h.bbs.caller_log).find("Automatic Disconnect Completed!"),
              std::string::npos);
}

// 10 KB without Enter at the product menu: the line stops at 255 with a
// beep per extra key; Enter then takes it as one (unknown) choice.
TEST(Hostile, LongLineWithoutEnter) {
    HostileBbs h;
    Caller c = start_remote_door(h.bbs);
    to_product_menu(c);
    c.type(std::string(10240, 'a'));
    ASSERT_TRUE(c.expect_sent(std::string(60, 'a')));
    ASSERT_TRUE(c.expect_sent("\a\x18\b \b"));
    c.type("\r");
    ASSERT_TRUE(c.expect_sent("Enter your Choice > "));
    c.type("Q\r");
    ASSERT_TRUE(c.expect_sent("Closing the Door! "));
    expect_clean_end(c, "long line");
}

// A flood of keys while the long price list is shown non-stop: the door
// keeps what its receive ring holds, drops the rest, and comes back to the
// menu.
TEST(Hostile, FloodDuringADisplay) {
    HostileBbs h(20000);
    Caller c = start_remote_door(h.bbs);
    to_product_menu(c);
    c.type("2 NS\r");
    ASSERT_TRUE(c.expect_sent("PRICE LINE 1."));
    // A quarter of a megabyte, sent while the display runs.
    const std::string chunk(4096, 'z');
    for (int i = 0; i < 64 && c.sent().find("PRICE LINE 20000") == std::string::npos; ++i)
        ASSERT_TRUE(c.type_within(chunk, 10000));
    ASSERT_TRUE(c.expect_sent("PRICE LINE 20000"));
    c.type("\r");
    ASSERT_TRUE(c.expect_sent("Enter your Choice > "));
    c.type("\rQ\r");
    ASSERT_TRUE(c.expect_sent("Closing the Door! ", 20000));
    expect_clean_end(c, "flood during a display");
}

// A telnet client that opens a sub-negotiation and sends 100 KB inside it:
// none of it is taken as keys; once it ends, the prompt answers again; a
// client that then hangs up mid-SB ends the call as a lost carrier.
TEST(Hostile, UnterminatedTelnetSubNegotiation) {
    HostileBbs h;
    DoorProcess d;
    ASSERT_TRUE(d.start_on_socket(h.bbs, "telnet:"));
    ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
    std::string junk(100 * 1024, 'Q');
    for (size_t i = 0; i < junk.size(); i += 97) junk[i] = '\r';
    d.type(std::string("\xff\xfa\x18", 3));
    for (size_t at = 0; at < junk.size(); at += 4096) {
        d.type(junk.substr(at, 4096));
        d.pump(0);
    }
    d.type(std::string("\xff\xf0\r\0", 4));
    ASSERT_TRUE(d.expect("Do you need help?"));
    d.type(std::string("\xff\xfa\x18", 3) + std::string(5000, 'x'));
    d.hang_up();
    EXPECT_EQ(d.wait_exit(), 0);
    std::printf("telnet sub-negotiation: peak %ld KiB\n", d.peak_rss_kib);
    EXPECT_LT(d.peak_rss_kib, memory_bound_kib);
    EXPECT_NE(read_file(h.bbs.caller_log).find("Carrier Lost ..."), std::string::npos);
}

}  // namespace
