// tests/store/screen_writes_test.cpp - the title screen as a caller on a
// socket gets it: whole before the door waits for Enter, in a few writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/pcboard_sys.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "store/store.h"
#include "tests/support/fixtures.h"
#include "tests/support/line_pair.h"

namespace {

// Plays both sides of a call in one thread: show_title_screen() runs as the door, and when it is
// about to block for Enter, the wait hook runs caller_answers() as the caller. The hook notes the
// write count, reads the screen and answers, so the wait can end. The test then compares that
// count with the one taken before the screen was drawn, once for each serial style.
LinePair* caller = nullptr;
uint64_t writes_before_the_wait = 0;
std::string seen_before_the_wait;

// The caller reads what came when the door first waits, and presses Enter.
void caller_answers() {
    // The hook may run at several waits, but only the first one counts; a later call would
    // overwrite the figures and press Enter again.
    if (!seen_before_the_wait.empty()) return;
    writes_before_the_wait = line_write_count();
    seen_before_the_wait = peer_read_until(*caller, "Press (Enter) to continue:");
    peer_send(*caller, "\r");
}

TEST(ScreenWrites, TheTitleScreenLeavesInAtMostThreeWrites) {
    // The working directory belongs to the whole process, so it is kept and restored at the end of
    // each round, before the scratch directory goes away.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (bool bios : {false, true}) {
        SCOPED_TRACE(bios ? "BIOS-style" : "interrupt-style");
        ScratchDir dir;
        // The demo's title art, as a caller first sees it.
        write_file(dir.file("corvstr.scr"),
                   read_file(std::string(CORV_SOURCE_DIR) + "/demo/STORE/corvstr.scr"));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
        screen_reset();
        // Clears what the round before left in the door, so it has to come ahead of the settings
        // below.
        door = DoorState();
        door.local_connect = false;
        door.use_bios_serial = bios;
        door.com_port = 0;
        door.call_mode = 'S';
        door.ansi_graphics = true;
        store_config = StoreConfig{};
        store_config.title_lines[0] = "Welcome to the shop";
        store_config.title_lines[1] = "Red line";
        store_config.title_lines[2] = "Cyan line";
        LinePair pair;
        make_line_pair(pair, PairKind::socket);
        caller = &pair;
        // If the first round's text stayed, caller_answers() would return at once in the second
        // and nobody would press Enter.
        seen_before_the_wait.clear();
        open_port();
        ASSERT_TRUE(port_is_open());
        wait_set_before_block(caller_answers);
        // The counter is a running total, so only the difference says how many writes the title
        // screen took.
        uint64_t writes = line_write_count();
        show_title_screen();
        wait_set_before_block(nullptr);
        close_port();
        clock_use_system();
        ASSERT_EQ(chdir(cwd), 0);
        EXPECT_NE(seen_before_the_wait.find("The Corvane Store Version 3.3"), std::string::npos);
        EXPECT_NE(seen_before_the_wait.find("Cyan line"), std::string::npos);
        EXPECT_LE(writes_before_the_wait - writes, 3u);
    }
    // Neither the variable nor the door's settings may carry over to later tests in the same
    // process.
    unsetenv("VEXCOM1");
    door = DoorState();
}

}  // namespace
