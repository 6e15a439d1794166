// tests/store/store_config_test.cpp - reading the store's configuration file:
// the line rules, the card list, the department table and the refused files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/door_state.h"
#include "platform/clock.h"
#include "store/store_config.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

namespace {

// Each test writes a configuration file into a scratch directory, has read_store_config read it
// and checks the global store_config. head supplies the first thirteen lines, and a test adds the
// count line and then a name and a directory for each department. read puts store_config back to
// its defaults before the file is read. A file that should be refused ends the process, so those
// tests read it in a child through run_child, look for exit code 99 and, in most of them, look in
// $door.err for the message.
std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// Lines 1 to 13 of a valid file with the given tools and card lines.
std::vector<std::string> head(const std::string& tools = "C:\\TOOLS\\",
                              const std::string& cards = "MV") {
    return {"NONE",      "Harbour BBS", "x",           "y",   "z",
            "Title one", "Title two",   "Title three", tools, "Remit one",
            "Remit two", "Remit three", cards};
}

class StoreConfigTest : public ::testing::Test {
   protected:
    ScratchDir dir;
    // Members are initialised in the order they are declared, so dir has to stay above path.
    std::string path = dir.file("STORE.CNF");

    void read(const std::vector<std::string>& lines) {
        write_file(path, crlf(lines));
        door.config_file = path;
        // store_config is global and several tests read more than once; without the reset a field
        // that the reader left alone would still hold the value of the case before.
        store_config = StoreConfig{};
        read_store_config();
    }
    template <typename... More>
    void read_with(const std::vector<std::string>& first, More... more) {
        std::vector<std::string> lines = first;
        (lines.push_back(more), ...);
        read(lines);
    }
};

}  // namespace

TEST_F(StoreConfigTest, FillsEveryFieldInLineOrder) {
    read_with(head(), "2", "Books", "C:\\STORE\\BOOKS\\", "Maps", "C:\\STORE\\MAPS");
    const StoreConfig& c = store_config;
    EXPECT_EQ(c.bbs_name, "Harbour BBS");
    EXPECT_EQ(c.title_lines[0], "Title one");
    EXPECT_EQ(c.title_lines[1], "Title two");
    EXPECT_EQ(c.title_lines[2], "Title three");
    EXPECT_EQ(c.tools_dir, "C:\\TOOLS\\");
    EXPECT_EQ(c.remit_to[0], "Remit one");
    EXPECT_EQ(c.remit_to[2], "Remit three");
    EXPECT_EQ(c.card_types, "MV");
    // Built from the end of "MV": V puts "Visa, " first, then M adds "MasterCard, ".
    EXPECT_EQ(c.card_list, "Visa, MasterCard, ");
    EXPECT_EQ(c.department_count, 2);
    EXPECT_EQ(c.departments[1].name, "Books");
    EXPECT_EQ(c.departments[1].directory, "C:\\STORE\\BOOKS\\");
    EXPECT_EQ(c.departments[2].name, "Maps");
    // The file gives this directory without its last backslash, and the reader adds it.
    EXPECT_EQ(c.departments[2].directory, "C:\\STORE\\MAPS\\");
    // The table is used from entry 1, so with two departments entry 3 is the first one left empty.
    EXPECT_TRUE(c.departments[3].name.empty());
}

// tools_dir and department directories end in a backslash, within their maximum
struct DirectoryCase {
    const char* line;
    const char* tools_want;
    const char* dept_want;
};
static const std::string forty(40, 'D');
static const std::string thirty_nine(39, 'D');
static const DirectoryCase directory_cases[] = {
    {"C:\\X", "C:\\X\\", "C:\\X\\"},
    {"C:\\X\\", "C:\\X\\", "C:\\X\\"},
    {"", "\\", "\\"},
    {"/srv/bbs/dept1", "/srv/bbs/dept1\\", "/srv/bbs/dept1\\"},
};

TEST_F(StoreConfigTest, DirectoriesGetTheirBackslash) {
    for (const auto& c : directory_cases) {
        // The same text serves as tools line and as department directory, so both fields are held
        // to one rule; an empty line becomes a lone backslash.
        read_with(head(c.line), "1", "Books", c.line);
        EXPECT_EQ(store_config.tools_dir, c.tools_want) << '"' << c.line << '"';
        EXPECT_EQ(store_config.departments[1].directory, c.dept_want) << '"' << c.line << '"';
    }
}

TEST_F(StoreConfigTest, DirectoryOfFortyCharactersHasNoRoomForTheBackslash) {
    // The field holds 40 characters: 39 and the backslash just fit, while a directory of 40 stays
    // as it is.
    read_with(head(), "2", "A", forty, "B", thirty_nine);
    EXPECT_EQ(store_config.departments[1].directory.str(), forty);
    EXPECT_EQ(store_config.departments[2].directory.str(), thirty_nine + "\\");
}

TEST_F(StoreConfigTest, LongLinesAreCutAndTheirRestSkipped) {
    std::string name35 = "Telescopes, Binoculars and Spotting";
    ASSERT_EQ(name35.size(), 35u);
    std::string long_dir(60, 'P');
    std::string long_bbs(300, 'B');
    std::vector<std::string> lines = head();
    lines[1] = long_bbs;
    read_with(lines, "2", name35, long_dir, "Maps", "C:\\MAPS\\");
    // Of the 300 characters 255 are kept. The other 45 must be read away up to the line end, or
    // they would turn up as the first title line and shift all that follows.
    EXPECT_EQ(store_config.bbs_name.str(), std::string(255, 'B'));
    EXPECT_EQ(store_config.title_lines[0], "Title one");  // the rest of line 2 was skipped
    // 30 of the 35 characters stay, which ends the name in "and Spo"; the directory below is cut
    // from 60 to 40 and so gets no backslash.
    EXPECT_EQ(store_config.departments[1].name.str(), name35.substr(0, 30));
    EXPECT_EQ(store_config.departments[1].directory.str(), std::string(40, 'P'));
    EXPECT_EQ(store_config.departments[2].name, "Maps");
}

// card_types gives the card list backwards; only the exact line n becomes N
struct CardCase {
    const char* line;
    const char* types_want;
    const char* list_want;
};
static const CardCase card_cases[] = {
    {"MVA", "MVA", "American Exp. ,Visa, MasterCard, "},
    {"mvads", "mvads", "Discover, Diners, American Exp. ,Visa, MasterCard, "},
    {"n", "N", ""},
    {"nv", "nv", "Visa, "},
    {"NM", "NM", "MasterCard, "},
    {"VV", "VV", "Visa, Visa, "},
    {"M-X V", "M-X V", "Visa, MasterCard, "},
    {"", "", ""},
};

TEST_F(StoreConfigTest, CardListIsBuiltFromTheLastLetterToTheFirst) {
    for (const auto& c : card_cases) {
        // For "MVA" the list starts with A, then V, then M. Letters count in either case, a
        // repeated one is listed twice, and characters that stand for no card add nothing, as in
        // "M-X V".
        read_with(head("T", c.line), "1", "Books", "B");
        EXPECT_EQ(store_config.card_types, c.types_want) << c.line;
        EXPECT_EQ(store_config.card_list, c.list_want) << c.line;
    }
}

TEST_F(StoreConfigTest, DepartmentCountTakesTheDigitsOfItsLine) {
    std::vector<std::string> lines = head();
    // Reading the number stops at the first character that is no digit, so this line gives 12.
    lines.push_back("12 departments");
    for (int i = 1; i <= 12; ++i) {
        lines.push_back("Dept " + std::to_string(i));
        lines.push_back(std::string("D").append(std::to_string(i)));
    }
    read(lines);
    EXPECT_EQ(store_config.department_count, 12);
    EXPECT_EQ(store_config.departments[12].name, "Dept 12");
    EXPECT_EQ(store_config.departments[12].directory, "D12\\");
}

TEST_F(StoreConfigTest, MissingLinesAtTheEndReadEmpty) {
    // Three departments announced, one and a half given.
    read_with(head(), "3", "Books", "C:\\BOOKS", "Maps");
    EXPECT_EQ(store_config.department_count, 3);
    EXPECT_EQ(store_config.departments[2].name, "Maps");
    // The missing directory line reads as empty and then gets its backslash like any other; the
    // count stays at the announced 3.
    EXPECT_EQ(store_config.departments[2].directory, "\\");
    EXPECT_TRUE(store_config.departments[3].name.empty());
    EXPECT_EQ(store_config.departments[3].directory, "\\");
}

TEST_F(StoreConfigTest, FileEndingBeforeTheCountIsRefused) {
    write_file(path, crlf({"NONE", "Harbour BBS", "x", "y", "z", "Only title"}));
    door.config_file = path;
    // Line 14 is missing, so the count is 0 and the file is refused.
    ChildResult r = run_child(
        [&] {
            clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
            read_store_config();
        },
        dir.path);
    // 99 comes from the reader ending the process itself; had it returned, run_child would report
    // 254.
    EXPECT_EQ(r.exit_code, 99);
}

// A count outside 1 to 25 would run the menus past the department table.
struct CountCase {
    const char* line;
    const char* shown;
};
// The count is held in 16 bits with a sign: 99999 - 2 * 65536 = -31073, and that is the number the
// message shows.
static const CountCase refused_counts[] = {
    {"0", "0"}, {"", "0"}, {"none", "0"}, {"26", "26"}, {"99999", "-31073"},
};

TEST_F(StoreConfigTest, CountOutsideOneToTwentyFiveIsAFatalErrorNamingFileAndCount) {
    for (const auto& c : refused_counts) {
        write_file(path, crlf([&] {
                       auto lines = head();
                       lines.push_back(c.line);
                       lines.push_back("Books");
                       lines.push_back("B");
                       return lines;
                   }()));
        door.config_file = path;
        ChildResult r = run_child(
            [&] {
                clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
                read_store_config();
            },
            dir.path);
        EXPECT_EQ(r.exit_code, 99) << '"' << c.line << '"';
        std::string record = read_file(dir.file("$door.err"));
        // The child runs in dir.path, so its error record lands there; the message has to carry
        // both the full path and the count as it was understood.
        EXPECT_NE(record.find("Error: " + path + " gives " + c.shown + " departments"),
                  std::string::npos)
            << record;
        // Removed so that a record found in the next round can only come from that round.
        std::remove(dir.file("$door.err").c_str());
    }
}

TEST_F(StoreConfigTest, TwentyFiveDepartmentsAreAccepted) {
    std::vector<std::string> lines = head();
    // 25 is the highest count accepted; 26 is among the refused ones above.
    lines.push_back("25");
    for (int i = 1; i <= 25; ++i) {
        lines.push_back(std::string("N").append(std::to_string(i)));
        lines.push_back(std::string("D").append(std::to_string(i)));
    }
    read(lines);
    EXPECT_EQ(store_config.department_count, 25);
    EXPECT_EQ(store_config.departments[25].name, "N25");
    EXPECT_TRUE(store_config.departments[26].name.empty());
}

TEST_F(StoreConfigTest, FileThatCannotBeOpenedEndsTheDoorNamingIt) {
    // Set before the fork, so the child starts with this path in its own copy of door.
    door.config_file = dir.file("MISSING.CNF");
    ChildResult r = run_child(
        [&] {
            clock_use_fake(LocalTime{2026, 12, 22, 10, 0, 0, 0});
            read_store_config();
        },
        dir.path);
    EXPECT_EQ(r.exit_code, 99);
    std::string record = read_file(dir.file("$door.err"));
    EXPECT_NE(record.find("Error: Can't open: " + dir.file("MISSING.CNF")), std::string::npos)
        << record;
}
