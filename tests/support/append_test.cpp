// Many nodes appending to one file at once: every record arrives whole, in
// one piece, and none is lost.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

extern char** environ;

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

        std::string helper = std::string(CORV_TEST_HELPER_DIR) + "/corv_appender";
        std::vector<pid_t> children;
        for (int n = 0; n < nodes; ++n) {
            std::string node = std::to_string(n), count = std::to_string(records);
            char* argv[] = {helper.data(), name.data(), node.data(), count.data(), nullptr};
            pid_t pid;
            ASSERT_EQ(posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ), 0);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        }

        std::string text = read_file(name);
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
            ASSERT_EQ(line, std::string(head) + std::string(150, char('a' + node % 26)) + "|\r")
                << c.what;
            if (part == 2) {
                // The second line of a record follows its first at once.
                std::snprintf(head, sizeof head, "node=%03d rec=%04d part=1 ", node, rec);
                EXPECT_EQ(previous.substr(0, 25), std::string(head)) << c.what;
            }
            ++seen[{node, rec}];
            previous = line;
        }
        EXPECT_EQ(lines, nodes * records * 2) << c.what;
        EXPECT_EQ(seen.size(), size_t(nodes * records)) << c.what;
        for (const auto& [key, count] : seen) EXPECT_EQ(count, 2) << key.first << "/" << key.second;
    }
}
