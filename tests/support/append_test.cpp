// Many nodes appending to one file at once: every record arrives whole, in
// one piece, and none is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// Forty runs of corv_appender write to one file at the same time, 25 records each and two lines to
// a record, and the file is then read back line by line. Each line must match its expected text
// exactly, the second line of a record must directly follow its first, and the totals must show
// that no record is missing. This is done once on a file that ends in ^Z and once where no file
// exists yet.
TEST(ConcurrentAppend, RecordsFromManyNodesArriveWholeAndNoneIsLost) {
    const int nodes = 40, records = 25;
    struct Case {
        const char* what;
        bool exists;
        std::string start, kept;
    };
    const Case cases[] = {
        {"file that ends in ^Z", true, "header\r\n\x1a", "header\r\n"},
        {"file that no node has made yet", false, "", ""},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        std::string name = dir.file("ccorder.dat");
        if (c.exists) write_file(name, c.start);

        std::vector<std::vector<std::string>> args;
        for (int n = 0; n < nodes; ++n)
            args.push_back({name, std::to_string(n), std::to_string(records)});
        EXPECT_EQ(run_helpers_at_once("corv_appender", args), 0) << c.what;

        std::string text = read_file(name);
        // The header must survive and the ^Z must not: left in place it would stand before the
        // first "node=" and fail the scan below.
        ASSERT_EQ(text.substr(0, c.kept.size()), c.kept) << c.what;
        std::istringstream in(text.substr(c.kept.size()));
        std::string line, previous;
        std::map<std::pair<int, int>, int> seen;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            int node = -1, rec = -1, part = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "node=%d rec=%d part=%d ", &node, &rec, &part), 3)
                << c.what << ": torn line [" << line << "]";
            char head[64];
            std::snprintf(head, sizeof head, "node=%03d rec=%04d part=%d ", node, rec, part);
            // The whole line is rebuilt from its three numbers, so foreign bytes anywhere in it
            // show up. Node 27 fills with 'b', as 27 % 26 is 1. getline takes the line feed and
            // leaves the carriage return.
            ASSERT_EQ(line, std::string(head) + std::string(150, char('a' + node % 26)) + "|\r")
                << c.what;
            if (part == 2) {
                // The second line of a record follows its first at once.
                std::snprintf(head, sizeof head, "node=%03d rec=%04d part=1 ", node, rec);
                // 25 is the length of this head with three digits for the node, four for the
                // record and one for the part.
                EXPECT_EQ(previous.substr(0, 25), std::string(head)) << c.what;
            }
            ++seen[{node, rec}];
            previous = line;
        }
        EXPECT_EQ(lines, nodes * records * 2) << c.what;
        // 2000 lines must give 1000 different pairs of node and record, each seen twice.
        EXPECT_EQ(seen.size(), size_t(nodes * records)) << c.what;
        for (const auto& [key, count] : seen) EXPECT_EQ(count, 2) << key.first << "/" << key.second;
    }
}
