// tests/scenarios/attach_test.cpp - a sysop attached to a headless door
// (the caller on a socket, no terminal at all) from a second process: the
// screen with its status line, chat both ways in the caller's and the
// sysop's colours, the disconnect key, two consoles at once, detaching, the
// socket's mode and its removal at every kind of exit; and `corvstr
// --attach` itself drawing that screen in a terminal under tmux.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/attach_dir.h"
#include "tests/support/attached_sysop.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"
#include "tests/support/tmux_screen.h"

namespace {

// A one-department store on node 1 whose caller logged on just now; the door
// is started the way a BBS without a console starts it. Its run directory
// is its own unless one is given; before_start may change the fixture (and
// put something at the socket) before the files are written and the door
// starts.
struct HeadlessCall {
    BbsFixture bbs;
    ScratchDir run;
    std::string run_dir;
    std::string socket;
    Caller door;

    explicit HeadlessCall(const std::vector<std::string>& env = {},
                          const std::string& shared_run_dir = "",
                          const std::function<void(HeadlessCall&)>& before_start = nullptr)
        : door(start(env, shared_run_dir, before_start)) {}
    Caller start(const std::vector<std::string>& env, const std::string& shared_run_dir,
                 const std::function<void(HeadlessCall&)>& before_start) {
        run_dir = shared_run_dir.empty() ? run.path : shared_run_dir;
        socket = door_socket_path(run_dir, bbs);
        log_caller_on_now(bbs.sys, 60);
        if (before_start) before_start(*this);
        bbs.write();
        write_store_screens(bbs, 1);
        DoorRun how;
        how.args = bbs.command_line();
        how.args.erase(how.args.begin());
        how.cwd = bbs.work_dir;
        how.env = {"VEXRUNDIR=" + run_dir};
        how.env.insert(how.env.end(), env.begin(), env.end());
        how.remote = how.socket_line = how.headless = true;
        return start_door(how);
    }
    std::string store() const { return attach_store_id(bbs.config_file, bbs.system_dir); }
    bool socket_there() const {
        struct stat st;
        return lstat(socket.c_str(), &st) == 0;
    }
    // From the title's prompt past the help question and the department
    // screen to the product menu.
    bool to_the_product_menu() {
        for (const char* next : {"Do you need help?", "DEPT SCREEN 1", "Enter your Choice > "}) {
            door.type("\r");
            if (!door.expect_sent(next)) return false;
        }
        return true;
    }
};

TEST(AttachScenario, TheSysopSeesTheCallAndChatsWithTheCaller) {
    HeadlessCall call;
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    struct stat st;
    ASSERT_EQ(lstat(call.socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    AttachedSysop sysop(call.socket);
    ASSERT_TRUE(sysop.connected());
    EXPECT_EQ(sysop.hello().node, 1);
    EXPECT_EQ(sysop.hello().caller, "JOHN DOE");
    ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
    EXPECT_NE(sysop.row(24).find("JOHN DOE - ANYTOWN, USA"), std::string::npos) << sysop.dump();
    EXPECT_NE(sysop.row(25).find("(Home)=Help"), std::string::npos) << sysop.dump();

    ASSERT_TRUE(call.to_the_product_menu());
    ASSERT_TRUE(sysop.expect("Enter your Choice >"));

    sysop.key(0, 0x44);  // F10
    ASSERT_TRUE(call.door.expect_sent("Sysop CHAT active at "));
    ASSERT_TRUE(sysop.expect("Press (ESC) to exit chat mode."));
    call.door.type("hi sysop");
    ASSERT_TRUE(sysop.expect("hi sysop"));
    sysop.type("hello caller");
    ASSERT_TRUE(call.door.expect_sent("\x1b[1;32mhello caller"));
    call.door.type("\x1b!");  // the caller's ESC changes nothing
    ASSERT_TRUE(sysop.expect("hi sysophello caller!"));
    // Caller white, sysop green on the sysop's screen too; chat activity 7.
    int row = 1;
    while (row < 23 && sysop.row(row).find("hi sysop") == std::string::npos) ++row;
    EXPECT_EQ(sysop.attrs(row), "0Fx8 0Ax12 0Fx1 07x59") << sysop.dump();
    EXPECT_EQ(sysop.row(25).substr(65, 1), "7") << sysop.dump();

    sysop.key(27);
    ASSERT_TRUE(call.door.expect_sent("Sysop CHAT ended at "));
    // The menu's prompt is back, for the caller and on the sysop's screen.
    ASSERT_TRUE(call.door.expect_sent("Enter your Choice > "));
    ASSERT_TRUE(sysop.expect_gone("Sysop CHAT ended"));
    ASSERT_TRUE(sysop.expect("Enter your Choice >"));
    call.door.type("Q\r");
    ASSERT_TRUE(call.door.expect_sent("Closing the Door! "));
    EXPECT_EQ(call.door.wait_exit(), 0);
    EXPECT_TRUE(sysop.door_gone());
    EXPECT_FALSE(call.socket_there());
}

// Two consoles at once: both see the screen and keys from either act;
// detaching one leaves the call running for the other.
TEST(AttachScenario, TwoConsolesAndADetach) {
    HeadlessCall call;
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    AttachedSysop first(call.socket), second(call.socket);
    ASSERT_TRUE(first.expect("Press (Enter) to continue:"));
    ASSERT_TRUE(second.expect("Press (Enter) to continue:"));
    second.key(0, 0x47);  // Home: the help rows of the status line
    ASSERT_TRUE(first.expect("F10=Chat"));
    first.key(0, 0x51);  // PgDn: the caller's record
    ASSERT_TRUE(second.expect("C1: FIRST COMMENT"));

    first.detach();
    call.door.type("\r");
    ASSERT_TRUE(call.door.expect_sent("Do you need help?"));
    ASSERT_TRUE(second.expect("Do you need help?"));
    EXPECT_TRUE(call.door.running());
    second.detach();
    call.door.type("\r");
    ASSERT_TRUE(call.door.expect_sent("DEPT SCREEN 1"));
    // And a console attached anew sees where the call stands.
    AttachedSysop again(call.socket);
    ASSERT_TRUE(again.expect("DEPT SCREEN 1"));
    call.door.type("\rQ\r");
    EXPECT_EQ(call.door.wait_exit(), 0);
}

// A door with a terminal of its own (local mode) offers its console too:
// both screens show the same, and keys from either act.
TEST(AttachScenario, ALocalDoorAndAnAttachedConsole) {
    BbsFixture bbs;
    bbs.write();
    write_store_screens(bbs, 1);
    ScratchDir run;
    Caller local = start_door(bbs, {"LOCAL"}, {"VEXRUNDIR=" + run.path});
    ASSERT_TRUE(local.expect("Press (Enter) to continue:"));
    AttachedSysop sysop(door_socket_path(run.path, bbs));
    ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
    EXPECT_EQ(sysop.row(24), screen_row(local.screen(), 24));

    sysop.key(0, 0x47);  // Home on the attached console
    ASSERT_TRUE(local.expect("F10=Chat"));
    local.type("\x1b[21~");  // F10 at the door's own terminal
    ASSERT_TRUE(sysop.expect("Press (ESC) to exit chat mode."));
    sysop.type("typed there");
    ASSERT_TRUE(local.expect("typed there"));
    local.type("\x1b");
    ASSERT_TRUE(local.expect("Do you need help?"));
    ASSERT_TRUE(sysop.expect("Do you need help?"));
    sysop.key(0, 0x42);  // F8
    EXPECT_EQ(local.wait_exit(), 0);
    EXPECT_TRUE(sysop.door_gone());
    EXPECT_FALSE(file_exists(door_socket_path(run.path, bbs)));
}

// The disconnect key from the console, a lost carrier and a crash report:
// each exit removes the socket.
TEST(AttachScenario, TheSocketGoesAtEveryExit) {
    enum class End { disconnect_key, carrier_lost, crash };
    const struct {
        End end;
        int exit_code;
        const char* last_seen;
    } cases[] = {
        {End::disconnect_key, 0, "Thanks for calling, JOHN!"},
        {End::carrier_lost, 0, "Carrier Lost ..."},
        {End::crash, 99, "Runtime error: 216"},
    };
    for (const auto& c : cases) {
        HeadlessCall call;
        ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
        AttachedSysop sysop(call.socket);
        ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
        switch (c.end) {
            case End::disconnect_key:
                sysop.key(0, 0x42);  // F8
                EXPECT_TRUE(call.door.expect_sent("Automatic Disconnect Completed!"));
                EXPECT_TRUE(call.door.expect_sent("Thanks for calling, JOHN!"));
                break;
            case End::carrier_lost:
                call.door.hang_up();
                break;
            case End::crash:
                kill(call.door.pid(), SIGSEGV);
                // The sysop's key ends the fatal error's pause.
                EXPECT_TRUE(sysop.expect("Press (Enter):"));
                sysop.key('\r');
                break;
        }
        EXPECT_TRUE(sysop.expect(c.last_seen)) << c.last_seen;
        EXPECT_EQ(call.door.wait_exit(), c.exit_code) << c.last_seen;
        EXPECT_FALSE(call.socket_there()) << c.last_seen;
        std::string log = read_file(call.bbs.caller_log);
        if (c.end == End::disconnect_key) {
            EXPECT_NE(log.find("Automatic Disconnect Completed!"), std::string::npos) << log;
        }
    }
}

// Run directories the door must not use: it says why once, on descriptor 1
// (never to the caller) and in the caller log, and `corvstr --attach` tells
// that a door runs without a console rather than that none runs.
TEST(AttachScenario, ARefusedRunDirectoryIsSaidOnceAndToldApart) {
    const struct {
        const char* name;
        mode_t mode;
        bool another_users;
        const char* why;
    } cases[] = {
        {"shared like /tmp", 01777, false, "run directory open to others"},
        {"open to all", 0777, false, "run directory open to others"},
        {"another user's", 0755, true, "run directory not the door user's"},
    };
    for (const auto& c : cases) {
        if (c.another_users && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to give a directory away\n", c.name);
            continue;
        }
        BbsFixture bbs;
        log_caller_on_now(bbs.sys, 60);
        bbs.write();
        write_store_screens(bbs, 1);
        std::string dir = bbs.dir.file("run");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        chmod(dir.c_str(), c.mode);
        if (c.another_users) {
            ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
        }
        std::string out_file = bbs.dir.file("stdout");
        int out = open(out_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        DoorProcess d;
        d.caller = ends[1];
        d.start(bbs, devnull, ends[0], "fd:" + std::to_string(ends[0]), {"VEXRUNDIR=" + dir}, out);
        close(ends[0]);
        close(devnull);
        close(out);
        ASSERT_TRUE(d.expect("Press (Enter) to continue:")) << c.name;

        std::string said =
            std::string("No console for corvstr --attach: ") + c.why + " (" + dir + ")";
        // The local copy reaches descriptor 1 when the door is about to wait.
        std::string stdout_text;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             (stdout_text = read_file(out_file)).find(said) == std::string::npos &&
             ms_left(end) > 0;)
            poll(nullptr, 0, 20);
        EXPECT_NE(stdout_text.find(said), std::string::npos) << c.name << ":\n" << stdout_text;
        EXPECT_EQ(stdout_text.find(said), stdout_text.rfind(said)) << c.name;
        EXPECT_EQ(d.got.find("console"), std::string::npos) << c.name;
        std::string store = attach_store_id(bbs.config_file, bbs.system_dir);
        std::string told = "Node 1 of store " + store + " runs without a console: " + c.why + ".";
        for (const char* how : {" --attach", " --attach 1", " --attach --list"}) {
            std::string shown = run_output("env VEXRUNDIR=" + dir + " " CORVSTR_PATH + how +
                                           " </dev/null; echo rc=$?");
            EXPECT_NE(shown.find(told), std::string::npos) << c.name << how << ":\n" << shown;
            EXPECT_EQ(shown.find("No door is running"), std::string::npos) << c.name << how;
            EXPECT_NE(shown.find("rc=1"), std::string::npos) << c.name << how << ":\n" << shown;
            if (!c.another_users) {
                EXPECT_NE(shown.find("No console is offered in " + dir + ": " + c.why + "."),
                          std::string::npos)
                    << c.name << how << ":\n"
                    << shown;
            }
        }
        d.hang_up();
        EXPECT_EQ(d.wait_exit(), 0) << c.name;
        std::string log = read_file(bbs.caller_log);
        std::string logged = std::string("No sysop console: ") + c.why;
        EXPECT_NE(log.find(logged), std::string::npos) << c.name << ":\n" << log;
        EXPECT_EQ(log.find(logged), log.rfind(logged)) << c.name;
        EXPECT_FALSE(file_exists(attach_marker_path(dir, store, 1))) << c.name;
        // With the door gone, nothing runs.
        std::string after = run_output("env VEXRUNDIR=" + dir + " " CORVSTR_PATH " --attach 1");
        EXPECT_EQ(after.find("runs without a console"), std::string::npos) << c.name << after;
    }
}

// Another user listening on the door's socket name before the door starts,
// or in its place afterwards: the door never takes it over and says so;
// `corvstr --attach` names the impostor and sends it nothing.
TEST(AttachScenario, AnImpostorsSocketIsNamedNotAttachedTo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    std::unique_ptr<ForeignListener> first;
    HeadlessCall call(
        {}, "", [&](HeadlessCall& c) { first = std::make_unique<ForeignListener>(c.socket); });
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    std::string env = "env VEXRUNDIR=" + call.run_dir + " ";
    std::string shown = run_output(env + CORVSTR_PATH " --attach 1 </dev/null");
    EXPECT_NE(
        shown.find("Not attaching to " + call.socket + ": someone else (uid 65534) serves it."),
        std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Node 1 of store " + call.store() +
                         " runs without a console: socket in use by another process."),
              std::string::npos)
        << shown;
    size_t sent = 99;
    ASSERT_TRUE(first->next_client(sent));
    EXPECT_EQ(sent, 0u);
    call.door.hang_up();
    EXPECT_EQ(call.door.wait_exit(), 0);
    EXPECT_TRUE(call.socket_there()) << "the door removed the impostor's socket";
    std::string log = read_file(call.bbs.caller_log);
    EXPECT_NE(log.find("No sysop console: socket in use by another process"), std::string::npos)
        << log;
    first.reset();

    HeadlessCall swapped;
    ASSERT_TRUE(swapped.door.expect_sent("Press (Enter) to continue:"));
    ASSERT_TRUE(swapped.socket_there());
    unlink(swapped.socket.c_str());
    ForeignListener second(swapped.socket);
    ASSERT_TRUE(second.started());
    shown =
        run_output("env VEXRUNDIR=" + swapped.run_dir + " " CORVSTR_PATH " --attach </dev/null");
    EXPECT_NE(shown.find("Not attaching to " + swapped.socket), std::string::npos) << shown;
    EXPECT_EQ(shown.find("IMPOSTOR"), std::string::npos) << shown;
    ASSERT_TRUE(second.next_client(sent));
    EXPECT_EQ(sent, 0u);
    swapped.door.hang_up();
    EXPECT_EQ(swapped.door.wait_exit(), 0);
}

// Two stores (two BBSes) with a door on node 1 each, in one run directory:
// two sockets, each console sees its own call, the list shows the stores
// and a node that two stores have is picked by the store's name.
TEST(AttachScenario, TwoStoresWithNodeOneEachAttachSeparately) {
    ScratchDir shared;
    HeadlessCall john({}, shared.path);
    HeadlessCall mary({}, shared.path, [](HeadlessCall& c) {
        c.bbs.sys.full_name = "MARY SMITH";
        c.bbs.sys.first_name = "MARY";
    });
    ASSERT_TRUE(john.door.expect_sent("Press (Enter) to continue:"));
    ASSERT_TRUE(mary.door.expect_sent("Press (Enter) to continue:"));
    EXPECT_NE(john.socket, mary.socket);
    {
        AttachedSysop to_john(john.socket), to_mary(mary.socket);
        EXPECT_EQ(to_john.hello().caller, "JOHN DOE");
        EXPECT_EQ(to_mary.hello().caller, "MARY SMITH");
        ASSERT_TRUE(to_mary.expect("MARY SMITH - ANYTOWN"));
        to_john.key(0, 0x47);  // Home on John's door only
        ASSERT_TRUE(to_john.expect("F10=Chat"));
        ASSERT_TRUE(to_mary.expect("MARY SMITH - ANYTOWN"));
        EXPECT_EQ(to_mary.dump().find("F10=Chat"), std::string::npos) << to_mary.dump();
    }
    std::string env = "env VEXRUNDIR=" + shared.path + " ";
    std::string listed = run_output(env + CORVSTR_PATH " --attach --list");
    for (const HeadlessCall* call : {&john, &mary}) {
        std::string name = call == &john ? "JOHN DOE" : "MARY SMITH";
        size_t at = listed.find(call->store() + "     1  " + name);
        EXPECT_NE(at, std::string::npos) << listed;
    }
    std::string which = run_output(env + CORVSTR_PATH " --attach 1 </dev/null; echo rc=$?");
    EXPECT_NE(which.find("More than one store runs a door on node 1; name one as STORE:1:"),
              std::string::npos)
        << which;
    EXPECT_NE(which.find("rc=1"), std::string::npos) << which;
    std::string none = run_output(env + CORVSTR_PATH " --attach nosuch:1");
    EXPECT_NE(none.find("No door is running on node 1 of nosuch"), std::string::npos) << none;

    if (have_tmux()) {
        // By the label of the store, then by its hex digits.
        std::string john_label = john.store().substr(0, john.store().find('.'));
        std::string mary_hex = mary.store().substr(mary.store().find('.') + 1);
        for (const auto& [name, caller] : {std::pair{john_label, "JOHN DOE - ANYTOWN"},
                                           std::pair{mary_hex, "MARY SMITH - ANYTOWN"}}) {
            TmuxScreen t(80, 25, "VEXRUNDIR=" + shared.path + " TERM=xterm-256color LANG=C.UTF-8",
                         CORVSTR_PATH " --attach " + name + ":1");
            ASSERT_TRUE(t.started);
            ASSERT_TRUE(t.wait_for(caller)) << t.last;
            t.keys("C-]");
            ASSERT_TRUE(t.wait_exit());
        }
    } else {
        std::printf("skipped attaching by the store's name: tmux is not installed\n");
    }
    for (HeadlessCall* call : {&john, &mary}) {
        call->door.hang_up();
        EXPECT_EQ(call->door.wait_exit(), 0);
        EXPECT_FALSE(call->socket_there());
    }
}

// ---- corvstr --attach in a terminal ------------------------------------------------

TEST(AttachScenario, CorvstrAttachDrawsTheHeadlessDoorInATerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    HeadlessCall call;
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    std::string env = "VEXRUNDIR=" + call.run.path + " TERM=xterm-256color LANG=C.UTF-8";
    std::string listed = run_output("env " + env + " " CORVSTR_PATH " --attach --list");
    EXPECT_NE(listed.find("   1  JOHN DOE"), std::string::npos) << listed;

    // With one door running, --attach without a node attaches to it.
    TmuxScreen t(80, 25, env, CORVSTR_PATH " --attach");
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("Press (Enter) to continue:")) << t.last;
    std::string screen = t.capture(false);
    EXPECT_NE(screen.find("JOHN DOE - ANYTOWN, USA"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(Home)=Help"), std::string::npos) << screen;

    t.keys("F10");
    ASSERT_TRUE(call.door.expect_sent("Sysop CHAT active at "));
    ASSERT_TRUE(t.wait_for("Press (ESC) to exit chat mode.")) << t.last;
    t.keys("'from the terminal'");
    ASSERT_TRUE(call.door.expect_sent("from the terminal"));
    call.door.type("and back");
    ASSERT_TRUE(t.wait_for("from the terminaland back")) << t.last;
    t.keys("Escape");
    ASSERT_TRUE(call.door.expect_sent("Sysop CHAT ended at "));
    // The Enter that a chat leaves behind answers the title's prompt.
    ASSERT_TRUE(call.door.expect_sent("Do you need help?"));
    ASSERT_TRUE(t.wait_for("Do you need help?")) << t.last;

    t.keys("C-]");
    ASSERT_TRUE(t.wait_exit());
    std::string after = t.capture(false, true);
    EXPECT_NE(after.find("Detached from node 1; the door runs on."), std::string::npos) << after;
    EXPECT_TRUE(call.door.running());
    call.door.type("\r");
    ASSERT_TRUE(call.door.expect_sent("DEPT SCREEN 1"));
    call.door.type("\rQ\r");
    EXPECT_EQ(call.door.wait_exit(), 0);
}

// ---- the sysop's shell (F5) ------------------------------------------------------

// A door with a terminal of its own runs the shell there, whoever pressed
// F5: ncurses put aside with the door's last words left above the shell,
// the terminal as the sysop's shell had it, the screen drawn again after;
// an attached console just keeps watching.
TEST(ShellScenario, OnTheDoorsOwnTerminalUnderTmux) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    BbsFixture bbs;
    bbs.write();
    write_store_screens(bbs, 1);
    ScratchDir run;
    std::string marker = bbs.dir.file("marker");
    std::string shell =
        write_script(bbs.dir.file("shell.sh"),
                     "echo in the shell\nread line\necho \"$line\" > " + marker + "\ncd /\n");
    std::string door = "cd " + bbs.work_dir + " && exec " CORVSTR_PATH;
    for (const std::string& arg : bbs.command_line({"LOCAL"})) {
        if (arg != "corvstr") door += " " + arg;
    }
    std::string launcher = write_script(bbs.dir.file("door.sh"), door + "\n");
    TmuxScreen t(80, 25,
                 "TERM=xterm-256color LANG=C.UTF-8 VEXRUNDIR=" + run.path + " COMSPEC=" + shell,
                 launcher);
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("Press (Enter) to continue:")) << t.last;
    AttachedSysop watching(door_socket_path(run.path, bbs));
    ASSERT_TRUE(watching.expect("Press (Enter) to continue:"));

    t.keys("F5");
    ASSERT_TRUE(t.wait_for("in the shell")) << t.last;
    std::string during = t.capture(false);
    size_t hint = during.find("Type EXIT to return to Corvstr");
    EXPECT_NE(during.find("Sysop exited to DOS at "), std::string::npos) << during;
    EXPECT_LT(hint, during.find("in the shell")) << during;
    EXPECT_EQ(during.find("(Home)=Help"), std::string::npos) << "the door still drawn:\n" << during;
    ASSERT_TRUE(watching.expect("Type EXIT to return to Corvstr"));
    // A line typed in the terminal's own mode, Enter and all.
    t.keys("'typed in the shell' Enter");
    // The door's screen is back, status line and all, and the Enter it
    // stuffed answered the title's prompt.
    ASSERT_TRUE(t.wait_for("Do you need help?")) << t.last;
    EXPECT_EQ(read_file(marker), "typed in the shell\n");
    std::string after = t.capture(false);
    EXPECT_NE(after.find("(Home)=Help"), std::string::npos) << after;
    EXPECT_EQ(after.find("in the shell"), std::string::npos) << after;
    ASSERT_TRUE(watching.expect("Do you need help?"));
    std::string log = read_file(bbs.caller_log);
    EXPECT_NE(log.find("      Sysop exited to DOS at "), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop back from DOS at "), std::string::npos) << log;
    t.keys("Enter Enter Q Enter");
    EXPECT_TRUE(t.wait_exit());
}

// Nobody has a terminal to give the shell (the door has none and the
// console that pressed F5 offered none): the sysop is told, and for the
// caller nothing happens at all: no bytes, no log line, no Enter.
TEST(ShellScenario, NoTerminalToHandOver) {
    HeadlessCall call({"COMSPEC=/bin/sh"});
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    AttachedSysop sysop(call.socket);
    ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
    size_t sent_before = call.door.sent().size();
    sysop.key(0, 0x3F);  // F5
    ASSERT_TRUE(sysop.expect("No terminal for the shell here: press F5 in corvstr --attach."));
    EXPECT_EQ(call.door.sent().size(), sent_before) << call.door.sent().substr(sent_before);
    EXPECT_EQ(read_file(call.bbs.caller_log).find("DOS at"), std::string::npos);
    // The title's prompt still waits for the caller's own Enter.
    EXPECT_EQ(sysop.dump().find("Do you need help?"), std::string::npos);
    call.door.type("\r");
    ASSERT_TRUE(call.door.expect_sent("Do you need help?"));
    EXPECT_EQ(call.door.sent().find("DOS at"), std::string::npos);
    call.door.type("\r\rQ\r");
    EXPECT_EQ(call.door.wait_exit(), 0);
}

// F5 from `corvstr --attach` on a headless door: the shell runs on that
// terminal through a pseudo-terminal of the door's, its size and type the
// terminal's (a new size passed on), and when it ends the door's screen
// comes back there.
TEST(ShellScenario, OnTheAttachedSysopsTerminal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    HeadlessCall call({"COMSPEC=/bin/sh", "PS1=shell$ "});
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    std::string env = "VEXRUNDIR=" + call.run.path + " TERM=xterm-256color LANG=C.UTF-8";
    TmuxScreen t(80, 25, env, CORVSTR_PATH " --attach");
    ASSERT_TRUE(t.started);
    ASSERT_TRUE(t.wait_for("Press (Enter) to continue:")) << t.last;

    t.keys("F5");
    ASSERT_TRUE(call.door.expect_sent("Sysop exited to DOS at "));
    ASSERT_TRUE(t.wait_for("shell$ ")) << t.last;
    EXPECT_NE(t.last.find("Type EXIT to return to Corvstr"), std::string::npos) << t.last;
    std::string marker = call.bbs.dir.file("marker");
    t.keys("'echo $TERM > " + marker + "; stty size' Enter");
    ASSERT_TRUE(t.wait_for("25 80")) << t.last;
    EXPECT_EQ(read_file(marker), "xterm-256color\n");
    std::system((t.tmux() + " resize-window -t t -x 100 -y 30").c_str());
    t.keys("'stty size' Enter");
    ASSERT_TRUE(t.wait_for("30 100")) << t.last;
    // The caller's keys meanwhile wait for the door.
    call.door.type("n");
    t.keys("exit Enter");
    ASSERT_TRUE(call.door.expect_sent("Sysop back from DOS at "));
    // The stuffed Enter answered the title's prompt, the caller's key the
    // next one; the attached terminal shows the door again.
    ASSERT_TRUE(call.door.expect_sent("Do you need help?"));
    ASSERT_TRUE(call.door.expect_sent("n"));
    ASSERT_TRUE(t.wait_for("Do you need help?   (Enter)=no? n")) << t.last;
    EXPECT_NE(t.last.find("(Home)=Help"), std::string::npos) << t.last;
    EXPECT_EQ(t.last.find("shell$"), std::string::npos) << t.last;
    t.keys("C-]");
    ASSERT_TRUE(t.wait_exit());
    call.door.type("\r\rQ\r");
    EXPECT_EQ(call.door.wait_exit(), 0);
    std::string log = read_file(call.bbs.caller_log);
    EXPECT_NE(log.find("      Sysop exited to DOS at "), std::string::npos) << log;
    EXPECT_NE(log.find("      Sysop back from DOS at "), std::string::npos) << log;
}

// Detaching during the shell hangs it up, and one that ignores the hang-up
// is ended all the same; the call goes on.
TEST(ShellScenario, DetachingEndsTheShell) {
    ScratchDir dir;
    std::string shell = write_script(dir.file("stubborn.sh"),
                                     "trap '' HUP\necho stubborn\nwhile :; do sleep 1; done\n");
    HeadlessCall call({"COMSPEC=" + shell});
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    AttachedSysop sysop(call.socket);
    ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
    sysop.offer_terminal(25, 80, "vt100");
    sysop.key(0, 0x3F);
    ASSERT_TRUE(sysop.expect_shell("stubborn"));
    sysop.detach();
    ASSERT_TRUE(call.door.expect_sent("Sysop back from DOS at "));
    ASSERT_TRUE(call.door.expect_sent("Do you need help?"));
    call.door.type("\r\rQ\r");
    EXPECT_EQ(call.door.wait_exit(), 0);
}

// The caller hangs up while the sysop is in the shell: the door takes note
// and goes on waiting for the shell; once it ends the call ends as after
// any lost carrier, host files written.
TEST(ShellScenario, TheCallerHangsUpDuringTheShell) {
    ScratchDir dir;
    std::string marker = dir.file("marker");
    std::string shell = write_script(dir.file("shell.sh"),
                                     "echo ready\nread line\necho \"$line\" > " + marker + "\n");
    HeadlessCall call({"COMSPEC=" + shell});
    ASSERT_TRUE(call.door.expect_sent("Press (Enter) to continue:"));
    std::string sys_before = read_file(call.bbs.pcboard_sys);
    AttachedSysop sysop(call.socket);
    ASSERT_TRUE(sysop.expect("Press (Enter) to continue:"));
    sysop.offer_terminal(25, 80, "vt100");
    sysop.key(0, 0x3F);
    ASSERT_TRUE(sysop.expect_shell("ready"));
    call.door.hang_up();
    sysop.type_into_shell("still here\r");
    ASSERT_TRUE(sysop.shell_ended());
    EXPECT_EQ(read_file(marker), "still here\n");
    EXPECT_EQ(call.door.wait_exit(), 0);
    // The door's first output after the shell finds the carrier gone.
    std::string log = read_file(call.bbs.caller_log);
    size_t out = log.find("Sysop exited to DOS at ");
    EXPECT_NE(out, std::string::npos) << log;
    EXPECT_NE(log.find("Carrier Lost ...", out), std::string::npos) << log;
    EXPECT_NE(log.find("Off Abnormally"), std::string::npos) << log;
    // PCBOARD.SYS as a lost carrier leaves it: the caller's part blanked.
    std::string sys = read_file(call.bbs.pcboard_sys);
    ASSERT_EQ(sys.size(), sys_before.size());
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
    EXPECT_FALSE(call.socket_there());
}

}  // namespace
