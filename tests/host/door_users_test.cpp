// tests/host/door_users_test.cpp - the door-kept USERS file: a caller found
// by name in any case, a new one appended after the last whole record, what
// the drop file fills in, what the door's own accounting keeps, and a record
// that a full disk or a lock keeps out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "host/door_users.h"
#include "platform/clock.h"
#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/file_trouble.h"
#include "tests/support/fixtures.h"

namespace {

// Drives keep_caller_record, which finds or appends a caller in a USERS file of 400-byte records
// and returns the record number from 1, or -1 on failure, and fill_caller_record, which works on a
// record in memory. Tests describe the caller in a DropFile, make the call and read the file back
// through record(). The clock is fixed because a new record may take its date and time from it.
// dir must stay declared before users, whose path is built from it. The last test runs many
// processes against one file.
struct DoorUsers : ::testing::Test {
    ScratchDir dir;
    std::string users = dir.file("USERS");
    void SetUp() override { clock_use_fake(LocalTime{2026, 12, 22, 10, 30, 0, 0}); }
    void TearDown() override { clock_use_system(); }
    // Copies record n, counted from 1: for n = 2 bytes 400 to 799, provided the file has at least
    // 800. A shorter file gives a record of zeros, which then fails the caller's comparison.
    UserRecord record(int n) {
        UserRecord r{};
        std::string bytes = read_file(users);
        if (bytes.size() >= size_t(n) * 400)
            std::memcpy(r.bytes, bytes.data() + (n - 1) * 400, 400);
        return r;
    }
};

// The smallest caller the tests need. The fields left alone keep the DropFile defaults, so the
// record has to fall back on its own values for dates and page length.
DropFile door32_caller(const char* name, int node, int security = 30) {
    DropFile d;
    d.kind = DropKind::door32;
    d.real_name = name;
    d.node = node;
    d.security = security;
    return d;
}

TEST_F(DoorUsers, ACallerIsFoundByNameAndANewOneAppended) {
    struct Step {
        const char* name;
        int32_t want_record;
    };
    // Case and trailing blanks do not matter, but John Do is a new caller although it begins like
    // John Doe. The two long names agree in their first 25 characters, which end at "Sm", and so
    // share record 4.
    const Step steps[] = {
        {"John Doe", 1},
        {"Mary Smith", 2},
        {"JOHN DOE", 1},
        {"john doe  ", 1},
        {"John Do", 3},
        {"Mary Smith", 2},
        // Names are held in 25 characters: a longer one is the same caller.
        {"Bartholomew Fitzgerald-Smythe", 4},
        {"Bartholomew Fitzgerald-Sm", 4},
    };
    for (const Step& s : steps)
        EXPECT_EQ(keep_caller_record(users, door32_caller(s.name, 1), s.name, 23), s.want_record)
            << s.name;
    // Nine calls leave four records: a returning caller is written back in place and adds nothing.
    EXPECT_EQ(read_file(users).size(), 4u * 400);
    EXPECT_EQ(user_text(record(2), 0, 25), "Mary Smith               ");
    struct stat st;
    ASSERT_EQ(stat(users.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // callers' cities and phones
}

TEST_F(DoorUsers, ANewCallerGoesAfterTheLastWholeRecord) {
    // Another caller's record, then a torn one that no read can take.
    UserFields other;
    other.name = "OTHER CALLER";
    // 450 bytes hold one whole record and 50 bytes of another. The new caller becomes record 2 at
    // byte 400, over the torn piece, which gives exactly 800 bytes.
    write_file(users, user_record_image(other) + std::string(50, 'x'));
    EXPECT_EQ(keep_caller_record(users, door32_caller("John Doe", 1), "John Doe", 23), 2);
    std::string bytes = read_file(users);
    ASSERT_EQ(bytes.size(), 800u);
    EXPECT_EQ(bytes.substr(0, 400), user_record_image(other));
    EXPECT_EQ(user_text(record(2), 0, 25), "John Doe                 ");
    // A record with no name (a zero-filled slot) is nobody's.
    write_file(users, std::string(400, '\0'));
    // The empty slot is neither matched nor reused, so the new caller goes behind it as record 2.
    EXPECT_EQ(keep_caller_record(users, door32_caller("John Doe", 1), "John Doe", 23), 2);
}

TEST_F(DoorUsers, TheDropFileFillsANewRecord) {
    DropFile d;
    d.kind = DropKind::door_sys;
    d.real_name = "MARY SMITH";
    d.node = 4;
    d.security = 300;  // more than the record's byte holds
    d.city = "ANYTOWN, ST";
    d.home_phone = "555-123-4567";
    d.work_phone = "555-765-4321";
    d.comment = "Regular caller";
    d.expiry_date = "271231";
    d.last_on_date = "260314";
    d.last_on_time = "09:00";
    d.times_on = 17;
    d.uploads = 4;
    d.downloads = 9;
    d.page_length = 40;
    d.download_kb = 2048;
    d.upload_kb = 3;
    UserRecord r;
    // Filled with a value that is neither blank nor zero, so a field that fill_caller_record
    // forgets to set shows up in the checks.
    std::memset(r.bytes, 0x55, sizeof r.bytes);
    fill_caller_record(r, d, "MARY SMITH", true, 23);
    EXPECT_EQ(user_text(r, 0, 25), "MARY SMITH               ");
    EXPECT_EQ(user_text(r, userrec::city, 24), "ANYTOWN, ST             ");
    EXPECT_EQ(user_text(r, userrec::password, 12), std::string(12, ' '));
    EXPECT_EQ(user_text(r, userrec::first_phone, 13), "555-123-4567 ");
    EXPECT_EQ(user_text(r, userrec::second_phone, 13), "555-765-4321 ");
    EXPECT_EQ(user_text(r, userrec::last_on_date, 6), "260314");
    EXPECT_EQ(user_text(r, userrec::last_on_time, 5), "09:00");
    // 300 is held at the top of the byte. Plain truncation would give 300 - 256 = 44, a quite
    // different level.
    EXPECT_EQ(r.bytes[userrec::security], 255);
    EXPECT_EQ(r.bytes[userrec::expired_security], 255);
    EXPECT_EQ(user_word(r, userrec::times_on), 17);
    EXPECT_EQ(r.bytes[userrec::page_length], 40);
    EXPECT_EQ(user_word(r, userrec::upload_count), 4);
    EXPECT_EQ(user_word(r, userrec::download_count), 9);
    EXPECT_EQ(user_text(r, userrec::comment_1, 30), pad_right("Regular caller", 30));
    EXPECT_EQ(user_text(r, userrec::expiry_date, 6), "271231");
    EXPECT_EQ(user_word(r, userrec::minutes_today), 0);
    // The drop file counts in kilobytes and the record in bytes: 2048 * 1024 = 2097152.
    EXPECT_EQ(mbf_to_long(r.bytes + userrec::download_bytes), 2048 * 1024);
    EXPECT_EQ(mbf_to_long(r.bytes + userrec::upload_bytes), 3 * 1024);
    EXPECT_EQ(r.bytes[userrec::option_bits], 0);
    EXPECT_EQ(r.bytes[userrec::scratch_number], 4);  // the node's own scratch archive
    // The 168 bytes from 224 to 391 must be cleared for a new caller, not left with the 0x55
    // filling.
    for (int i = 224; i < 392; ++i) ASSERT_EQ(r.bytes[i], 0) << i;

    // A DOOR32.SYS says less: today's date, the default page length.
    fill_caller_record(r, door32_caller("John Doe", 2), "John Doe", true, 23);
    EXPECT_EQ(user_text(r, userrec::last_on_date, 6), "261222");
    EXPECT_EQ(user_text(r, userrec::last_on_time, 5), "10:30");
    EXPECT_EQ(user_text(r, userrec::expiry_date, 6), "000000");
    EXPECT_EQ(r.bytes[userrec::page_length], 23);
    EXPECT_EQ(r.bytes[userrec::security], 30);
}

TEST_F(DoorUsers, ALaterCallKeepsTheDoorsAccountingAndTakesTheDropFilesNews) {
    ASSERT_EQ(keep_caller_record(users, door32_caller("John Doe", 1, 30), "John Doe", 23), 1);
    // The door's logoff work wrote the record.
    UserRecord r = record(1);
    // These four fields stand for what the door itself keeps between calls; each gets a value that
    // a freshly filled record would not have.
    set_user_text(r, userrec::last_on_date, 6, "261221");
    set_user_text(r, userrec::last_on_time, 5, "22:15");
    set_user_word(r, userrec::minutes_today, 42);
    r.bytes[userrec::option_bits] = 0x10;
    write_file(users, std::string(reinterpret_cast<char*>(r.bytes), 400));

    // The next call, on another node, with a raised level.
    ASSERT_EQ(keep_caller_record(users, door32_caller("john doe", 5, 60), "john doe", 23), 1);
    r = record(1);
    EXPECT_EQ(user_text(r, userrec::last_on_date, 6), "261221");
    EXPECT_EQ(user_text(r, userrec::last_on_time, 5), "22:15");
    EXPECT_EQ(user_word(r, userrec::minutes_today), 42);
    EXPECT_EQ(r.bytes[userrec::option_bits], 0x10);
    EXPECT_EQ(r.bytes[userrec::security], 60);
    EXPECT_EQ(r.bytes[userrec::scratch_number], 5);
    EXPECT_EQ(user_text(r, 0, 25), pad_right("john doe", 25));
    // A lone PCBOARD.SYS says nothing of the level: it stays.
    DropFile lone;
    lone.kind = DropKind::pcboard_sys;
    lone.real_name = "JOHN DOE";
    lone.node = 2;
    ASSERT_EQ(keep_caller_record(users, lone, "JOHN DOE", 23), 1);
    // The lone drop file sets no security of its own, so the 60 of the call before must not be
    // replaced by a default.
    EXPECT_EQ(record(1).bytes[userrec::security], 60);
}

TEST_F(DoorUsers, AFileThatCannotBeOpenedIsSaid) {
    // The directory does not exist, so the file cannot be created either; -1 is never a record
    // number, as those start at 1.
    EXPECT_EQ(keep_caller_record(dir.file("NO/SUCH/DIR/USERS"), door32_caller("A B", 1), "A B", 23),
              -1);
}

// A new caller that the disk cannot take (a file-size limit standing in for
// a full disk) leaves no part of a record; one held locked elsewhere is -4.
TEST_F(DoorUsers, ARecordThatCannotBeWrittenOrLockedLeavesTheFileAsItWas) {
    ASSERT_EQ(keep_caller_record(users, door32_caller("John Doe", 1), "John Doe", 23), 1);
    std::string before = read_file(users) + "TORN";  // a tail that a new record goes over
    write_file(users, before);
    ChildResult r = run_child([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {rlim_t(before.size() + 100), rlim_t(before.size() + 100)};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(keep_caller_record(users, door32_caller("Ann New", 1), "Ann New", 23) == -2 ? 0 : 1);
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file(users), before);

    LockHeld held(users);
    ASSERT_TRUE(held.held);
    dos_set_lock_wait(100, nullptr);
    EXPECT_EQ(keep_caller_record(users, door32_caller("Ann New", 1), "Ann New", 23), -4);
    dos_set_lock_wait(default_lock_bound_ms, nullptr);
    EXPECT_EQ(read_file(users), before);
}

}  // namespace

namespace {

// Nodes taking records at once: each caller made once, and every record whole.
TEST(DoorUsersConcurrency, NodesAtOnceMakeEachCallerOnceAndTearNoRecord) {
    // Each of the 16 helpers makes 40 callers of its own and asks for the same 40 shared ones: 640
    // + 40 = 680 records, or 272000 bytes.
    const int nodes = 16, calls = 40;
    ScratchDir dir;
    std::string users = dir.file("USERS");
    std::vector<std::vector<std::string>> args;
    for (int n = 1; n <= nodes; ++n)
        args.push_back({users, std::to_string(n), std::to_string(calls)});
    EXPECT_EQ(run_helpers_at_once("corv_caller_records", args), 0);
    std::string bytes = read_file(users);
    // Too large a file means that two nodes both appended a shared caller; too small a one means
    // that a node wrote over another's new record. Looking up and appending must therefore be one
    // step as seen by other processes.
    ASSERT_EQ(bytes.size(), size_t(nodes * calls + calls) * 400);
    std::map<std::string, int> seen;
    for (size_t at = 0; at < bytes.size(); at += 400) {
        std::string name = bytes.substr(at, 25);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        ++seen[name];
        // Two fields with known content are checked in every record besides the name, so a slot
        // mixed from two writes or only partly written is caught.
        ASSERT_EQ(bytes.substr(at + userrec::expiry_date, 6), "000000") << name << ": torn";
        ASSERT_EQ(bytes.substr(at + userrec::password, 12), std::string(12, ' ')) << name;
    }
    for (int i = 0; i < calls; ++i) {
        // Asking the map for a missing name gives 0, so a lost caller fails this check just as a
        // doubled one does.
        EXPECT_EQ(seen["Shared caller " + std::to_string(i)], 1) << i;
        for (int n = 1; n <= nodes; ++n)
            EXPECT_EQ(seen["Node " + std::to_string(n) + " caller " + std::to_string(i)], 1);
    }
}

}  // namespace
