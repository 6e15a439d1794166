// tests/scenarios/sealed_order_test.cpp - card orders in a store with an
// order key: the sealed line opens to the very record a plain order writes,
// an unusable key refuses choice 5 before any question, nothing of the card
// is left under the BBS's directories (files, logs, a local copy on a
// descriptor that is not a terminal), and a door aborted during or after an
// order leaves no core.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/prompt_door.h"
#include "tests/support/store_calls.h"

namespace {

const CardHolder jane;
// Kept apart from card_questions because the order items follow this answer: a script is put
// together as card questions, this step, order lines, then finish_order.
const Script place_order = {{"Would you like to place an order? ", "Y\r"}};
const std::string refusal = "Sorry, credit card orders cannot be taken at the moment.";

// Builds n order lines of quantity 1 at 1.00, with the item number padded to two digits: n = 25
// gives ITEM 01 up to ITEM 25. The text must agree with the expected file for the full order.
Script lines_ordered(int n) {
    Script s;
    for (int i = 1; i <= n; ++i) {
        std::string item = (i < 10 ? "0" : "") + std::to_string(i);
        s = s + order_line("ITEM " + item, "1", "1.00");
    }
    return s;
}

// Every regular file under dir, by path.
std::vector<std::string> files_under(const std::string& dir) {
    std::vector<std::string> found;
    // The iterator throws if dir cannot be opened, so a wrong path fails the test instead of
    // giving an empty list.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) found.push_back(e.path().string());
    return found;
}

}  // namespace

// Each case gets its own shop and key pair, so order file 1 holds that case's record alone. The
// sealed file is opened with the keys and compared whole with the expected plain record.
TEST(SealedOrders, OpenToTheRecordThatAPlainOrderWrites) {
    struct Case {
        const char* what;
        Script order;  // from the card questions on
        const char* expected;
    };
    const Case cases[] = {
        {"agreed, two lines",
         card_questions(jane) + place_order + order_line("TELESCOPE 60MM", "1", "149.95") +
             order_line("EYEPIECE 9MM", "2", "24.50") + finish_order(),
         "order_agreed.dat"},
        {"not agreed, one line with empty quantity and price",
         card_questions(jane, false) + place_order + order_line("STAR ATLAS", "", "") +
             finish_order(),
         "order_not_agreed.dat"},
        {"agreed, 25 lines",
         card_questions(jane) + place_order + lines_ordered(25) + finish_order(), "order_full.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShopBbs shop;
        OrderKeys keys = write_order_key(shop.bbs);
        Caller caller = start_remote_door(shop.bbs);
        // A failed ASSERT returns from the whole test, so the cases after it do not run.
        ASSERT_TRUE(play(caller, to_product_menu(1) + c.order + leave_store()));
        EXPECT_EQ(caller.wait_exit(), 0);
        std::string file = read_file(shop.order_file(1));
        // rfind with position 0 looks at the start of the file only, so this is a prefix check:
        // the file must begin with the sealed marker.
        EXPECT_EQ(file.rfind("CORVANE-SEALED-ORDER ", 0), 0u);
        EXPECT_EQ(file.find("JANE"), std::string::npos);
        std::vector<std::string> records = opened_records(file, keys);
        // This must be an ASSERT, since records[0] is read next and an empty vector has no such
        // element.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0], expected_file(c.expected));
        EXPECT_NE(shop.caller_log().find("JOHN DOE Entered a Credit Card Order"),
                  std::string::npos);
    }
}

TEST(SealedOrders, AnUnusableKeyFileRefusesChoiceFiveBeforeAnyQuestion) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*make)(const std::string& key_file);
        const char* logged;
    };
    // Two messages are told apart: contents that do not make a key, and a path that cannot be read
    // as a file. In base64, 40 letters are 30 bytes and "AA==" adds one, which makes 31. The 43
    // letters and one "=" make 32 bytes, so that case is not about a short key.
    const Case cases[] = {
        {"not base64", [](const std::string& f) { write_file(f, "not a key at all\n"); },
         "ORDERS.KEY is not an order key"},
        {"empty", [](const std::string& f) { write_file(f, ""); },
         "ORDERS.KEY is not an order key"},
        {"31 bytes", [](const std::string& f) { write_file(f, std::string(40, 'A') + "AA==\n"); },
         "ORDERS.KEY is not an order key"},
        {"a key that cannot be sealed to (all zero)",
         [](const std::string& f) { write_file(f, std::string(43, 'A') + "=\n"); },
         "ORDERS.KEY is not an order key"},
        {"a directory in its place", [](const std::string& f) { mkdir(f.c_str(), 0700); },
         "ORDERS.KEY cannot be read"},
        {"a link to nowhere",
         [](const std::string& f) { (void)!symlink("/nonexistent/key", f.c_str()); },
         "ORDERS.KEY cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShopBbs shop;
        // The key file is put in place before the door starts, so the door meets it from its first
        // moment.
        c.make(shop.bbs.dir.file("ORDERS.KEY"));
        Caller caller = start_remote_door(shop.bbs);
        // Each step pairs the text to wait for with the keys to send; an empty second part sends
        // nothing. After Enter the menu prompt must come back and take Q, which shows that the
        // refusal does not end the session.
        ASSERT_TRUE(play(caller, to_product_menu(1) +
                                     Script{{"", "5\r"},
                                            {refusal, ""},
                                            {"Press (Enter) to continue:", "\r"},
                                            {"Enter your Choice > ", "Q\r"}} +
                                     leave_store()));
        EXPECT_EQ(caller.wait_exit(), 0);
        EXPECT_EQ(caller.sent().find("The following questions MUST be answered"),
                  std::string::npos);
        EXPECT_FALSE(file_exists(shop.order_file(1)));
        // c.logged is turned into a std::string because two C strings cannot be joined with +.
        EXPECT_NE(shop.caller_log().find("Card order refused: " + std::string(c.logged)),
                  std::string::npos)
            << shop.caller_log();
    }
}

TEST(SealedOrders, AHangUpAtTheRefusalEndsTheDoorAsALostCarrier) {
    ShopBbs shop;
    write_file(shop.bbs.dir.file("ORDERS.KEY"), "broken\n");
    Caller caller = start_remote_door(shop.bbs);
    // The last step waits for the Enter prompt but sends nothing, so the line drops while the door
    // is waiting for that key.
    ASSERT_TRUE(
        play(caller, to_product_menu(1) +
                         Script{{"", "5\r"}, {refusal, ""}, {"Press (Enter) to continue:", ""}}));
    caller.hang_up();
    EXPECT_EQ(caller.wait_exit(), 0);
    EXPECT_TRUE(shop.host_files_written());
    EXPECT_NE(shop.caller_log().find("Carrier Lost ..."), std::string::npos);
}

// The number and expiry are split into four-digit groups, so a copy with the dashes taken out, or
// with only part of the number, is found as well.
TEST(SealedOrders, NoDigitGroupOfTheCardIsLeftUnderTheBbs) {
    ShopBbs shop;
    write_order_key(shop.bbs);
    CardHolder holder = jane;
    holder.number = "5413-7702-9158-3364";
    holder.expiry = "0829";
    // Descriptor 1 (the local copy) is a file of the BBS: not a terminal.
    std::string local_copy = shop.bbs.work_dir + "/door.out";
    // The file lies in the work directory, so the scan at the end covers it too. O_EXCL makes the
    // open fail if the file already exists.
    int out = open(local_copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    DoorProcess d;
    d.caller = sv[1];
    d.start(shop.bbs, devnull, sv[0], "fd:" + std::to_string(sv[0]), {"VEXDEBUG=on"}, out);
    // The test must drop its own copy of the door's socket end. While it stayed open, the caller's
    // end would not see end of file when the door exits.
    close(sv[0]);
    close(devnull);
    close(out);
    ASSERT_TRUE(play(d, to_product_menu(1) + card_questions(holder) + place_order +
                            order_line("TELESCOPE 60MM", "1", "149.95") + finish_order() +
                            leave_store()));
    EXPECT_EQ(d.wait_exit(), 0);
    // The caller saw the number as typed; the copies did not.
    EXPECT_NE(d.got.find(holder.number), std::string::npos);
    // The holder's name must be in both copies. Without this, files that were never written to
    // would pass the search for digits.
    EXPECT_NE(read_file(local_copy).find("JANE Q HOLDER"), std::string::npos);
    EXPECT_NE(read_file(shop.bbs.work_dir + "/DEBUG.OUT").find("JANE Q HOLDER"), std::string::npos);
    std::vector<std::string> files = files_under(shop.bbs.dir.path);
    // Guards the loop below, which would pass without checking anything if the scan found no
    // files.
    EXPECT_GT(files.size(), 8u);
    for (const std::string& f : files) {
        std::string text = read_file(f);
        for (const char* digits : {"5413", "7702", "9158", "3364", "0829"})
            EXPECT_EQ(text.find(digits), std::string::npos) << digits << " in " << f;
    }
}

// The door is sent SIGABRT with the core limit raised: while the caller
// types the card number again, and back at the product menu after the
// order. It ends by the signal without a core.
TEST(SealedOrders, AnAbortedDoorLeavesNoCore) {
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &saved), 0);
    struct rlimit raised = {RLIM_INFINITY, RLIM_INFINITY};
    // Raising the hard limit can need a privilege the test run does not have, so a failure here
    // skips the test.
    if (setrlimit(RLIMIT_CORE, &raised) != 0) GTEST_SKIP() << "the core limit cannot be raised";
    // Puts the old limit back on every way out of the test, including the early returns made by
    // ASSERT and GTEST_SKIP.
    struct Restore {
        struct rlimit limit;
        ~Restore() { setrlimit(RLIMIT_CORE, &limit); }
    } restore{saved};

    // This system writes cores for a program that does not turn them off.
    {
        ScratchDir dir;
        pid_t pid = fork();
        if (pid == 0) {
            // The child moves into the scratch directory so that a core with a relative name lands
            // there. If that fails it leaves with _exit(1), which carries no core flag, and the
            // test is skipped.
            if (chdir(dir.path.c_str()) != 0) _exit(1);
            abort();
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // Without this trial, a door that leaves no core would prove nothing on a system that
        // never writes one.
        if (!WCOREDUMP(status)) GTEST_SKIP() << "this system writes no cores";
    }

    struct Case {
        const char* what;
        Script call;  // from the product menu, up to where the door is aborted
    };
    Script questions = card_questions(jane);
    // The first case drops the last three card steps and answers the verification prompt with
    // "4111-11" and no Enter, so the door is stopped in the middle of the entry. The count of
    // three depends on how card_questions ends, so check it when those steps change. The second
    // case goes on until the menu prompt is back.
    const Case cases[] = {
        {"during the card questions",
         Script(questions.begin(), questions.end() - 3) +
             Script{{"Reenter your number for verification : ", "4111-11"}}},
        {"after the order", questions + place_order + order_line("LENS CAP", "1", "9.95") +
                                finish_order() +
                                Script{{"Enter the Department #", "1\r"},
                                       {"Press (Enter) to continue:", "\r"},
                                       {"Enter your Choice > ", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShopBbs shop;
        write_order_key(shop.bbs);
        DoorProcess d;
        ASSERT_TRUE(d.start_on_socket(shop.bbs));
        ASSERT_TRUE(play(d, to_product_menu(1) + c.call));
        kill(d.pid, SIGABRT);
        // Keeps serving the door's output until it has ended or 20 seconds are over; the ASSERT
        // after the loop tells the two apart, and d.status is read only once the door is gone.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (d.running() && ms_left(end) > 0) d.pump(20);
        ASSERT_FALSE(d.running());
        // WTERMSIG means something only when WIFSIGNALED holds, hence the order. An ordinary exit,
        // even with code 0, fails here.
        EXPECT_TRUE(WIFSIGNALED(d.status) && WTERMSIG(d.status) == SIGABRT);
        EXPECT_FALSE(WCOREDUMP(d.status));
        // A second check beside the status flag: no file name may begin with "core", which covers
        // both "core" and "core.1234".
        for (const std::string& f : files_under(shop.bbs.dir.path))
            EXPECT_EQ(std::filesystem::path(f).filename().string().rfind("core", 0),
                      std::string::npos)
                << f;
    }
}
