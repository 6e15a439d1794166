// tests/scenarios/comment_test.cpp - the sysop comment in whole remote
// calls: COMMENT.DAT entries compared with hand-written files, the file found
// whatever the case of its name, and the caller hanging up in mid-comment.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/caller.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

const std::string comment_prompt =
    "Enter your comment, a blank response will return you to the menu";
const std::string seventy =
    "1234567890123456789012345678901234567890123456789012345678901234567890";

TEST(Comment, EntriesFollowOneAnotherAsLaidOut) {
    struct Case {
        const char* what;
        const char* earlier_file;  // a file there before the call, or nullptr
        const char* kept_name;     // the name the file has afterwards
    };
    const Case cases[] = {
        {"the first comment makes COMMENT.dat, the second appends", nullptr, "COMMENT.dat"},
        {"an existing COMMENT.DAT is appended to under its own name", "COMMENT.DAT", "COMMENT.DAT"},
    };
    const std::string earlier = "AN EARLIER ENTRY\r\n";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ShopBbs shop;
        std::string dir = shop.bbs.work_dir + "/";
        if (k.earlier_file) write_file(dir + k.earlier_file, earlier);
        Caller c = start_remote_door(shop.bbs);
        // The second comment is stacked behind Q on one line: C runs first.
        ASSERT_TRUE(play(c, to_product_menu(1) +
                                Script{{"", "C\r"},
                                       {comment_prompt, "Please stock more crystal earpieces.\r"},
                                       {"", seventy + "ABCDE\r"},
                                       {"", "\r"},
                                       {"Enter your Choice > ", "C Q\r"},
                                       {comment_prompt, "\r"}} +
                                leave_store()));
        EXPECT_EQ(c.wait_exit(), 0);
        EXPECT_EQ(read_file(dir + k.kept_name),
                  (k.earlier_file ? earlier : "") + expected_file("comments_two.dat"));
        EXPECT_FALSE(file_exists(dir + (k.earlier_file ? "COMMENT.dat" : "COMMENT.DAT")));
        EXPECT_FALSE(file_exists(shop.bbs.department_dir(1) + "/COMMENT.dat"));
    }
}

TEST(Comment, HangingUpInMidCommentKeepsTheEntryWholeAndClosed) {
    ShopBbs shop;
    Caller c = start_remote_door(shop.bbs);
    ASSERT_TRUE(play(
        c, to_product_menu(1) + Script{{"", "C\r"},
                                       {comment_prompt, "The line dropped while I was typing\r"},
                                       {"", "and this line is lost"}}));
    // The first line is echoed whole before the caller hangs up.
    ASSERT_TRUE(c.expect_sent("and this line is lost"));
    c.hang_up();
    EXPECT_EQ(c.wait_exit(), 0);
    EXPECT_TRUE(shop.host_files_written());
    EXPECT_EQ(read_file(shop.comment_file()), expected_file("comment_cut.dat"));
}

}  // namespace
