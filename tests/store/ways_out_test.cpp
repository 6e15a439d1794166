// tests/store/ways_out_test.cpp - the whole main flow in a child process on
// the fake clock: a caller who falls silent is timed out wherever he stands,
// and the store leaves with or without its closing screen as the place says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "callerio/console.h"
#include "platform/clock.h"
#include "store/store.h"
#include "tests/support/bbs_fixture.h"

namespace {

struct SilentCase {
    int departments;
    const char* keys;  // typed before the caller falls silent
    const char* where;
    bool closing_screen;
};
const SilentCase silent_cases[] = {
    {1, "", "at the title screen", false},          {1, "\r", "at the help question", true},
    {1, "\r\r", "at the department screen", false}, {1, "\r\r\r", "at the product prompt", true},
    {1, "\r\r\r1\r", "in the descriptions", true},  {7, "\r\r", "at the department menu", false},
};

}  // namespace

TEST(StoreWaysOut, KeyboardTimeOutLeavesWithTheClosingScreenWhereItBelongs) {
    for (const auto& c : silent_cases) {
        SCOPED_TRACE(c.where);
        BbsFixture bbs;
        bbs.dat.keyboard_timeout_minutes = 1;
        bbs.config.departments.clear();
        for (int i = 1; i <= c.departments; ++i)
            bbs.config.departments.push_back({std::string("Dept ").append(std::to_string(i)),
                                              std::string("D").append(std::to_string(i))});
        bbs.write();
        ChildResult r = run_child(
            [&] {
                clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
                setenv("VEXDEBUG", "ON", 1);
                for (const char* k = c.keys; *k; ++k) console_push_key(uint8_t(*k));
                ArgvHolder args(bbs.command_line({"LOCAL"}));
                store_main(args.argc(), args.argv());
            },
            bbs.work_dir);
        EXPECT_EQ(r.exit_code, 0);
        std::string log = read_file(bbs.work_dir + "/DEBUG.OUT");
        EXPECT_NE(read_file(bbs.caller_log).find("Keyboard Time Expired!"), std::string::npos);
        EXPECT_EQ(log.find("Closing the Door! ") != std::string::npos, c.closing_screen) << log;
    }
}
