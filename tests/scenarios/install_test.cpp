// tests/scenarios/install_test.cpp - `cmake --install` into a scratch prefix:
// the door, the demo runner, the tool programs, the demo BBS and the guide in
// their places, and the installed door running the installed demo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/caller.h"
#include "tests/support/fixtures.h"

extern char** environ;

namespace {

int run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool executable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

TEST(Install, TheInstalledDoorRunsTheInstalledDemo) {
    ScratchDir prefix;
    ASSERT_EQ(run_quietly({"cmake", "--install", CORV_BINARY_DIR, "--prefix", prefix.path}), 0);
    EXPECT_TRUE(executable(prefix.file("bin/corvstr")));
    EXPECT_TRUE(executable(prefix.file("bin/corvane-demo")));
    EXPECT_TRUE(executable(prefix.file("bin/corvane-orders")));
    EXPECT_TRUE(file_exists(prefix.file("share/doc/corvane/sysop-guide.md")));
    EXPECT_TRUE(file_exists(prefix.file("share/doc/corvane/README.md")));
    // The demo BBS and the tool programs byte for byte.
    namespace fs = std::filesystem;
    for (const char* part : {"demo", "tools"}) {
        fs::path source = fs::path(CORV_SOURCE_DIR) / part;
        if (!fs::exists(source)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            if (!entry.is_regular_file() || entry.path().filename() == ".gitattributes") continue;
            std::string relative = fs::relative(entry.path(), source).string();
            std::string installed =
                prefix.file("share/corvane/" + std::string(part) + "/" + relative);
            EXPECT_EQ(read_file(installed), read_file(entry.path().string())) << installed;
            if (std::string(part) == "tools") {
                EXPECT_TRUE(executable(installed)) << installed;
            }
        }
    }

    ScratchDir scratch;  // where the demo runner copies the demo BBS
    Caller c = start_program(prefix.file("bin/corvane-demo"),
                             DoorRun{{}, "", {"TMPDIR=" + scratch.path}, false});
    ASSERT_TRUE(c.expect("Press (Enter) to continue:"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Do you need help?"));
    c.type("\r");
    ASSERT_TRUE(c.expect("Enter the Department # you wish to visit"));
    c.type("Q\r");
    EXPECT_EQ(c.wait_exit(), 0);
    // The runner left nothing behind.
    EXPECT_TRUE(fs::is_empty(scratch.path));
}

}  // namespace
