// tests/sysop/node_list_test.cpp - the node status list (Alt-M) from the
// BBS's node file of 53-byte records: texts, skipped slots, the short last
// record, colours and the "More:" page break.
#include "sysop/node_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "tests/support/prompt_door.h"

namespace {

// A record: status letter, an unread byte, node number, name, city.
std::string node_record(char status, const std::string& node, const std::string& name,
                        const std::string& city) {
    // A longer value is cut and a shorter one filled with blanks, so each record is 1 + 1 + 2 + 25
    // + 24 = 53 bytes; any other length would shift the records after it.
    auto field = [](const std::string& s, size_t width) {
        std::string f = s.substr(0, width);
        f.resize(width, ' ');
        return f;
    };
    return std::string(1, status) + "x" + field(node, 2) + field(name, 25) + field(city, 24);
}

// Three line ends: with 20 node lines they make the 23 lines of a page. The tests below also use
// the length of this text to find where the first node line starts.
const std::string heading =
    "\r\nNode          Status                     Caller\r\n"
    "----   ---------------------   -------------------------\r\n";

class NodeList : public ::testing::Test {
   protected:
    void SetUp() override {
        reset_prompt_door();
        // Set after the reset, as in the paging test, so that the reset cannot undo it.
        door.dat.node_file = dir.file("NODES");
    }
    void TearDown() override { reset_prompt_door(); }
    // Writes NODES in the scratch directory, but the list reads whatever door.dat.node_file names;
    // a test that points it elsewhere gets nothing from this helper.
    std::string shown_for(const std::string& file) {
        write_file(dir.file("NODES"), file);
        // Several listings run within one test, and a count carried over from the one before would
        // move the page break.
        line_counter = 1;
        ShownText shown;
        show_node_status();
        return shown.text();
    }
    ScratchDir dir;
};

TEST_F(NodeList, RecordsAsTheCallerSeesThem) {
    struct Case {
        const char* name;
        std::string file;
        std::string shown;
    };
    // Z is not among the letters of EveryStatusText, so this record stands for the fallback text.
    const std::string z = node_record('Z', "02", "MARY JONES", "");
    // Only the first of the two number bytes decides about a skip: " 5" is dropped, while "05" is
    // listed even with a blank name. In the last case 53 + 52 = 105 bytes hold one whole record,
    // so one line is shown.
    const Case cases[] = {
        {"a file of 0 bytes shows the heading only", "", heading},
        {"a record", node_record('A', "1", "JOHN DOE", "ANYTOWN, USA"),
         heading + " 1     Available for Chat      JOHN DOE (ANYTOWN, USA)\r\n"},
        {"an unknown letter is chatting, an empty city has no parentheses", z,
         heading + " 02    Chatting                MARY JONES\r\n"},
        {"a slot whose number begins with a blank is skipped",
         node_record('A', " 5", "SKIPPED", "") + node_record(' ', "05", "", "") + z,
         heading + " 05    No Caller this Node     \r\n" +
             " 02    Chatting                MARY JONES\r\n"},
        {"a short last record is not shown", z + z.substr(0, 52),
         heading + " 02    Chatting                MARY JONES\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown_for(c.file), c.shown) << c.name;
}

TEST_F(NodeList, EveryStatusText) {
    const struct {
        char letter;
        const char* text;
    } cases[] = {
        {' ', "No Caller this Node"}, {'A', "Available for Chat"},   {'D', "Out of Code in Door"},
        {'E', "Entering a Message"},  {'G', "Chatting with Group"},  {'L', "Drop to DOS Pending"},
        {'T', "Transferring a File"}, {'U', "Unavailable for Chat"},
    };
    for (const auto& c : cases) {
        std::string out = shown_for(node_record(c.letter, "12", "X", ""));
        // The 29 characters are 7 for " 12    ", 21 for the status column and 1 blank. The longest
        // text here has 20; one of more than 21 would make the blank count negative and break the
        // string constructor.
        EXPECT_EQ(out.substr(heading.size(), 29),
                  std::string(" 12    ") + c.text + std::string(21 - strlen(c.text), ' ') + " ")
            << c.letter;
    }
}

TEST_F(NodeList, ColoursByField) {
    door.ansi_graphics = true;
    std::string out = shown_for(node_record('T', "3", "JOHN DOE", "ANYTOWN"));
    // The heading is skipped by its plain length, so it has to come out equally long with colours
    // on. Each colour code stands before its field and the padding stays in that field's colour:
    // red number, green status, cyan caller.
    EXPECT_EQ(
        out.substr(heading.size()),
        " \x1b[1;31m3     \x1b[1;32mTransferring a File     \x1b[1;36mJOHN DOE (ANYTOWN)\r\n");
}

TEST_F(NodeList, MissingFileShowsNothing) {
    // No file of this name is created. Unlike a file of 0 bytes, it must not bring up even the
    // heading.
    door.dat.node_file = dir.file("NOTHERE");
    ShownText shown;
    show_node_status();
    EXPECT_EQ(shown.text(), "");
}

// 25 nodes on pages of 23 lines: the prompt comes after 20 of them. No
// stops the list (the rest of the file is still read), Enter goes on.
TEST_F(NodeList, PagedByTheMorePrompt) {
    std::string file;
    for (int i = 1; i <= 25; ++i)
        file += node_record('A', std::to_string(i), "CALLER " + std::to_string(i), "");
    // Each pair is the keys typed at the prompt and the number of node lines that must then have
    // been shown.
    for (const auto& [answer, lines] : {std::pair{"N\r", 20}, std::pair{"\r", 25}}) {
        // SetUp runs once for the whole test, so the second answer needs its own reset to start
        // free of the first one's No.
        reset_prompt_door();
        door.dat.node_file = dir.file("NODES");
        KeyScript script;
        script.keys(answer);
        std::string out = shown_for(file);
        EXPECT_EQ(count_of(out, "Available for Chat"), lines) << answer;
        EXPECT_NE(out.find("CALLER 20\r\n"), std::string::npos);
        // One answer has to do for the whole list: the five nodes left after the break do not fill
        // another page.
        EXPECT_FALSE(script.ran_out()) << answer;
    }
}

}  // namespace
