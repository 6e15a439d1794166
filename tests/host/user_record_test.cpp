// tests/host/user_record_test.cpp - the caller's USERS record: read and
// written at its own place, the security level by subscription, the
// conference reset, and the fatal errors of a missing or short file.
#include <gtest/gtest.h>

#include <cstring>

#include "host/door_state.h"
#include "host/user_record.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/utilities.h"
#include "tests/support/bbs_fixture.h"

namespace {

// Runs the load and save of the caller's record against a USERS file on disk that holds three
// records of 400 bytes. A test first edits the fields of bbs, then calls start(), which writes
// them out and prepares the global door state, and only then calls load_caller_record() and, where
// wanted, save_caller_record(). Results are read from door or from the bytes of the file. An edit
// to bbs after start() reaches neither, so tests that loop over cases call start() again for each
// one.
struct UserRec : ::testing::Test {
    BbsFixture bbs;
    void SetUp() override {
        // The expiry dates in the subscription cases are chosen around this day, 22 December 2026,
        // so changing it changes their results.
        clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0});
        UserFields second;
        second.name = "MARY SMITH";
        second.security = 30;
        UserFields third;
        third.name = "BOB JONES";
        // Record numbers count from 1 while this list counts from 0: record 2 is users[1], MARY
        // SMITH.
        bbs.users = {UserFields{}, second, third};
    }
    void TearDown() override { clock_use_system(); }
    // init_door_state and the two host records the user record leans on.
    void start() {
        bbs.write();
        init_door_for(bbs);
        std::string image = pcboard_sys_image(bbs.sys);
        std::memcpy(door.pcb_sys.bytes, image.data(), image.size());
        door.dat.users_file = bbs.users_file;
        door.dat.subscription_mode = bbs.dat.subscription_mode;
    }
};

TEST_F(UserRec, ReadsTheRecordAtItsPlaceAndTheCallerName) {
    bbs.sys.user_record_number = 2;
    bbs.sys.full_name = "MARY SMITH\x1a";
    start();
    load_caller_record();
    // The length is given because a record may hold zero bytes, at which a string built from the
    // pointer alone would end.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(door.user.bytes), 400),
              user_record_image(bbs.users[1]));
    EXPECT_EQ(door.security_level, 30);
    EXPECT_EQ(door.caller_name, "MARY SMITH");
}

TEST_F(UserRec, ByteCountsStandAsMbfDoubles) {
    bbs.users[0].download_bytes = 123456;
    bbs.users[0].upload_bytes = 1536.75;
    start();
    load_caller_record();
    EXPECT_EQ(mbf_to_long(door.user.bytes + userrec::download_bytes), 123456);
    // The fraction is cut off, not rounded: 1536.75 reads back as 1536, not 1537.
    EXPECT_EQ(mbf_to_long(door.user.bytes + userrec::upload_bytes), 1536);
}

TEST_F(UserRec, SecurityLevelFollowsTheSubscription) {
    struct Case {
        bool subscription;
        // Written as yymmdd. The year weighs first: 251231 has expired although its month and day,
        // 1231, come after today's 1222.
        const char* expiry;
        int want;
    } cases[] = {
        {true, "000000", 20},  // no expiry date
        {true, "261221", 10},  // expired yesterday
        {true, "261222", 20},  // the expiry day itself
        {true, "261223", 20},  {true, "251231", 10},
        {false, "261221", 20},  // no subscriptions: the date is not looked at
    };
    for (const auto& c : cases) {
        bbs.users[0].expiry_date = c.expiry;
        bbs.users[0].security = 20;
        bbs.users[0].expired_security = 10;
        bbs.dat.subscription_mode = c.subscription;
        start();
        load_caller_record();
        EXPECT_EQ(door.security_level, c.want) << c.subscription << " " << c.expiry;
    }
}

TEST_F(UserRec, WriteBackTouchesOnlyItsOwnRecord) {
    bbs.sys.user_record_number = 2;
    start();
    // Taken after start(), which writes the file afresh.
    std::string before = read_file(bbs.users_file);
    load_caller_record();
    door.user.bytes[userrec::option_bits] = 0x7B;
    save_caller_record();
    std::string after = read_file(bbs.users_file);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 400), before.substr(0, 400));
    EXPECT_EQ(after.substr(800), before.substr(800));
    // Record 2 fills bytes 400 to 799, from (2 - 1) * 400. Its byte 392, the one changed in memory
    // above, must be the only difference.
    std::string want = before.substr(400, 400);
    want[392] = char(0x7B);
    EXPECT_EQ(after.substr(400, 400), want);
}

TEST_F(UserRec, ConferenceAboveThirtyNineIsResetInBothRecords) {
    struct Case {
        int conference;
        // 39 is the highest number kept; 40 and 255 both become 0.
        int want;
    } cases[] = {{40, 0}, {39, 39}, {255, 0}, {0, 0}};
    for (const auto& c : cases) {
        bbs.sys.conference = uint8_t(c.conference);
        bbs.users[0].last_conference = uint8_t(c.conference);
        start();
        load_caller_record();
        save_caller_record();
        EXPECT_EQ(uint8_t(read_file(bbs.users_file)[192]), c.want) << c.conference;
        EXPECT_EQ(door.pcb_sys.bytes[pcbsys::conference], c.want) << c.conference;
    }
}

TEST_F(UserRec, MissingWriteBackFileIsSilent) {
    start();
    load_caller_record();
    // The save must return without ending the process, and must not create the file anew.
    std::remove(bbs.users_file.c_str());
    save_caller_record();
    EXPECT_FALSE(file_exists(bbs.users_file));
}

// Fatal errors at start, each in a child: message in "$door.err", exit 99,
// and the USERS file left as it was.
TEST_F(UserRec, UnreadableRecordIsFatal) {
    struct Case {
        const char* what;
        // With 799 bytes, record 2 lacks its last byte; with 1200, record 4 would start exactly at
        // the end.
        int file_size;  // -1: no file
        uint16_t record;
        std::string message;
    } cases[] = {
        {"799 bytes, record 2", 799, 2, " Error: Error reading USER record\r\n"},
        {"beyond the end", 1200, 4, " Error: Error reading USER record\r\n"},
        {"record 0", 1200, 0, " Error: Error reading USER record\r\n"},
        {"no file", -1, 1, " Error: Can't open: " + bbs.users_file + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bbs.sys.user_record_number = c.record;
        start();
        // Several cases expect the same message, so one left by an earlier case would let a later
        // one pass.
        std::remove((bbs.work_dir + "/$door.err").c_str());
        if (c.file_size < 0)
            std::remove(bbs.users_file.c_str());
        else
            write_file(bbs.users_file, read_file(bbs.users_file).substr(0, size_t(c.file_size)));
        std::string before = c.file_size < 0 ? "" : read_file(bbs.users_file);
        ChildResult r = run_child(
            [&] {
                load_caller_record();
                // Reached only if the load returns; 42 then sets that apart from the fatal exit's
                // 99.
                process_exit(42);
            },
            bbs.work_dir);
        EXPECT_EQ(r.exit_code, 99);
        std::string err = read_file(bbs.work_dir + "/$door.err");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.file_size >= 0) {
            EXPECT_EQ(read_file(bbs.users_file), before);
        }
    }
}

}  // namespace
