// tests/scenarios/bridge_test.cpp - the whole door under hosts that write
// DOOR32.SYS, DOOR.SYS or a lone PCBOARD.SYS and keep none of PCBoard's other
// files: each drop file as its package writes it, on that package's kind of
// line; the door-kept USERS file across calls and across 16 nodes at once;
// the door's own logoff on a relay socket and on a telnet socket; bad drop
// files; corvane-guest, its terminal probe and its refusals.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

namespace {

// The store's configuration and screens, and nothing of PCBoard's: the host
// writes only its drop file, in a directory of its own.
struct BridgedStore {
    BbsFixture bbs;
    std::string drop_dir;
    BridgedStore() {
        bbs.config.bbs_name = "Harbour Light BBS";
        bbs.write();
        write_store_screens(bbs, 1);
        for (const std::string& f : {bbs.pcboard_sys, bbs.pcboard_dat, bbs.users_file})
            unlink(f.c_str());
        rmdir(bbs.system_dir.c_str());
        drop_dir = bbs.dir.file("DROP");
        mkdir(drop_dir.c_str(), 0755);
    }
    std::string drop(const std::string& name, const std::string& bytes) const {
        write_file(drop_dir + "/" + name, bytes);
        return drop_dir + "/" + name;
    }
    std::vector<std::string> args(const std::string& drop_path) const {
        return {bbs.config_file, drop_path};
    }
    std::string users() const { return read_file(bbs.dir.file("USERS")); }
    std::string node_file(int node, const std::string& name) const {
        return bbs.dir.file("NODE" + std::to_string(node) + "/" + name);
    }
    std::string caller_log(int node) const {
        return read_file(bbs.dir.file("CALLER" + std::to_string(node)));
    }
};

// The names in a USERS file, record by record.
std::vector<std::string> record_names(const std::string& users) {
    std::vector<std::string> names;
    for (size_t at = 0; at + 400 <= users.size(); at += 400) {
        std::string name = users.substr(at, 25);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names.push_back(name);
    }
    return names;
}

// Marks record n (a field the door never changes), so that a later call
// shows whether it found the same record.
void mark_record(const std::string& users_path, int n) {
    std::string users = read_file(users_path);
    users.replace(size_t(n - 1) * 400 + 153, 11, "SEEN BEFORE");
    write_file(users_path, users);
}

// ENiGMA's: 115200 and a fixed 546 minutes.
std::string enigma_door32(int node) {
    Door32Fields f;
    f.baud = "115200";
    f.software = "Harbour Light BBS";
    f.user_number = "7";
    f.minutes_left = "546";
    f.node = std::to_string(node);
    return door32_text(f);
}

// ENiGMA's io: stdio: the door on ENiGMA's pty, started directly. ENiGMA
// 0.5 writes 2 and -1 in every mode; newer ones write 0 and 0 for stdio,
// where the guide's VEXCOM1=stdio names the line.
TEST(BridgeScenario, EnigmaDoor32OnStandardIoEndsAtTheHangUpSignalWithTheFilesWritten) {
    struct Case {
        const char* what;
        const char* comm;  // lines 1 and 2
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"ENiGMA 0.5", "2\r\n-1\r\n", {"TERM=xterm", "LANG=C.UTF-8"}},
        {"a newer ENiGMA", "0\r\n0\r\n", {"TERM=xterm", "LANG=C.UTF-8", "VEXCOM1=stdio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BridgedStore s;
        std::string door32 = enigma_door32(3);
        door32.replace(0, door32.find("115200"), c.comm);
        std::string drop = s.drop("door32.sys", door32);
        DoorProcess d;
        int slave = -1;
        d.caller = open_cooked_pty(slave);
        d.start(DoorLaunch{s.args(drop), s.bbs.work_dir, c.env, slave, {}});
        close(slave);
        ASSERT_TRUE(d.expect("Press (Enter) to continue:"));
        d.type("\r");
        ASSERT_TRUE(d.expect("Do you need help?"));
        d.type("\r");
        ASSERT_TRUE(d.expect("DEPT SCREEN 1"));
        // ENiGMA sends SIGHUP once and leaves the pty open.
        kill(d.pid, SIGHUP);
        EXPECT_EQ(d.wait_exit(), 0);
        EXPECT_EQ(d.got.find("\x1b[?1049h"), std::string::npos);  // no local screen on the pty
        // ENiGMA converts the CP437 itself; an xterm caller's cursor is homed
        // at every clear screen.
        EXPECT_NE(d.got.find("\x1b[2J\x1b[H"), std::string::npos);
        EXPECT_NE(s.caller_log(3).find("Carrier Lost ..."), std::string::npos);
        EXPECT_NE(s.caller_log(3).find("(3) John Doe Off Abnormally"), std::string::npos);
        EXPECT_EQ(record_names(s.users()), std::vector<std::string>{"John Doe"});
        // The work directory's PCBOARD.SYS went back blanked, as after any
        // logoff by the door; the drop file is as ENiGMA wrote it.
        std::string sys = read_file(s.node_file(3, "PCBOARD.SYS"));
        ASSERT_EQ(sys.size(), 128u);
        EXPECT_EQ(sys.substr(9), std::string(119, ' '));
        EXPECT_EQ(read_file(drop), door32);
    }
}

// Mystic or Maximus: the caller's own telnet socket, inherited and named in
// DOOR32.SYS; the door does the telnet framing, and the caller's terminal
// type picks the profile: SyncTERM gets CP437, an xterm UTF-8.
TEST(BridgeScenario, TelnetCallerOnASocketNamedByDoor32FindsTheRecordOfTheFirstCall) {
    BridgedStore s;
    write_file(s.bbs.work_dir + "/corvstr.scr", "TITLE \xb0\xb1\xb2\r\n");
    struct Call {
        const char* terminal;
        const char* art;  // the title's shades as they reach the caller
    };
    const Call calls[] = {{"SYNCTERM", "TITLE \xb0\xb1\xb2"},
                          {"xterm-256color", "TITLE \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93"}};
    for (const Call& call : calls) {
        SCOPED_TRACE(call.terminal);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::string drop = s.drop("DOOR32.SYS", "2\n" + std::to_string(sv[0]) +
                                                    "\n38400\nMaximus\n1\nMary Smith\nMary Smith\n"
                                                    "20\n60\nANSI\n2\n");
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        DoorProcess d;
        d.caller = sv[1];
        d.start(DoorLaunch{s.args(drop), s.bbs.work_dir, {"TERM=xterm"}, devnull, {sv[0]}});
        close(sv[0]);
        close(devnull);
        ASSERT_TRUE(d.expect("\xff\xfa\x18\x01\xff\xf0"));  // the terminal type asked
        d.type(std::string("\xff\xfd\x01\xff\xfd\x03\xff\xfb\x18\xff\xfa\x18\x00", 13) +
               call.terminal + "\xff\xf0");
        ASSERT_TRUE(d.expect(call.art));
        browse_to_prices_and_quit(d, std::string("\r\0", 2));
        EXPECT_EQ(d.wait_exit(), 0);
        std::string users = s.users();
        ASSERT_EQ(record_names(users), std::vector<std::string>{"Mary Smith"});
        if (&call != &calls[0]) {
            EXPECT_EQ(users.substr(153, 11), "SEEN BEFORE");
        }
        mark_record(s.bbs.dir.file("USERS"), 1);
    }
}

// ENiGMA's io: socket: a temporary server of the BBS on a port it passes as
// an argument; raw bytes, no telnet. Started as the guide's recipe starts it:
// a shell that puts the port in VEXCOM1 and becomes the door.
TEST(BridgeScenario, CallerThroughATcpLineToTheBbssServer) {
    BridgedStore s;
    int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(server, 1), 0);
    socklen_t size = sizeof at;
    getsockname(server, reinterpret_cast<sockaddr*>(&at), &size);

    std::string drop = s.drop("door32.sys", enigma_door32(1));
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    DoorProcess d;
    d.start(DoorLaunch{{"-c", "VEXCOM1=tcp:127.0.0.1:$0 exec \"$1\" \"$2\" \"$3\"",
                        std::to_string(ntohs(at.sin_port)), CORVSTR_PATH, s.bbs.config_file, drop},
                       s.bbs.work_dir,
                       {"TERM=xterm"},
                       devnull,
                       {},
                       "/bin/sh"});
    close(devnull);
    pollfd p{server, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "the door never connected";
    d.caller = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    close(server);
    ASSERT_GE(d.caller, 0);
    browse_to_prices_and_quit(d, "\r");
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_EQ(d.got.find("\xff\xfb"), std::string::npos);  // no telnet
    EXPECT_EQ(record_names(s.users()), std::vector<std::string>{"John Doe"});
}

// PCBOARD.SYS as Synchronet writes it: 144 bytes, connect speed "Telne",
// Synchronet's own record number, the node as a byte at 111; no PCBOARD.DAT
// and no USERS file anywhere. Socket I/O: a relay socket without telnet.
std::string synchronet_pcboard_sys(int16_t minutes, const char* port_speed = "38400") {
    PcbSysFields f;
    f.connect_speed = "Telne";
    f.port_speed = port_speed;
    f.user_record_number = 37;
    f.first_name = "JANE";
    f.full_name = "JANE ROE";
    f.unread_40 = "REALPASSWORD";
    f.unread_111 = std::string(1, '\x02') + std::string(13, '\0');
    log_caller_on_now(f, minutes);
    return pcboard_sys_image(f) + std::string(16, '\0');
}

// Synchronet's I/O methods: socket (the relay descriptor, %H, named in
// VEXCOM1 as fd:, or found in DOOR32.SYS) and standard (its pty); two calls
// each, the second finding the record of the first.
TEST(BridgeScenario, SynchronetDropFilesWithOnlyTheStoresConfiguration) {
    struct Case {
        const char* what;
        const char* drop;
        bool socket_io;
        bool line_setting;
    };
    const Case cases[] = {
        {"PCBOARD.SYS, socket I/O", "PCBOARD.SYS", true, true},
        {"PCBOARD.SYS, standard I/O", "PCBOARD.SYS", false, true},
        {"DOOR32.SYS, socket I/O", "DOOR32.SYS", true, false},
    };
    for (const Case& c : cases) {
        BridgedStore s;
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE(std::string(c.what) + ", call " + std::to_string(call));
            DoorProcess d;
            int door_end = -1;
            if (c.socket_io) {
                int sv[2];
                ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
                door_end = sv[0];
                d.caller = sv[1];
            } else {
                d.caller = open_cooked_pty(door_end);
            }
            std::string n = std::to_string(door_end);
            std::string drop =
                std::string(c.drop) == "PCBOARD.SYS"
                    ? s.drop(c.drop, synchronet_pcboard_sys(60))
                    : s.drop(c.drop, "2\n" + n +
                                         "\n38400\nSynchronet BBS for Linux  Version 3.22a\n37\n"
                                         "JANE ROE\nJane\n50\n60\n1\n2\n");
            std::vector<std::string> env = {"TERM=dumb", "SBBSNNUM=2"};
            if (c.line_setting) env.push_back(c.socket_io ? "VEXCOM1=fd:" + n : "VEXCOM1=stdio");
            int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
            d.start(DoorLaunch{
                s.args(drop), s.bbs.work_dir, env, c.socket_io ? devnull : door_end, {door_end}});
            close(door_end);
            close(devnull);
            browse_to_prices_and_quit(d, "\r");
            EXPECT_EQ(d.wait_exit(), 0);
            EXPECT_EQ(d.got.find("\xff\xfb"), std::string::npos);  // Synchronet does the telnet
            std::string users = s.users();
            ASSERT_EQ(record_names(users), std::vector<std::string>{"JANE ROE"});
            if (call == 2) {
                EXPECT_EQ(users.substr(153, 11), "SEEN BEFORE");
            }
            mark_record(s.bbs.dir.file("USERS"), 1);
            EXPECT_TRUE(file_exists(s.node_file(2, "PCBOARD.DAT")));
            EXPECT_FALSE(file_exists(s.drop_dir + "/PCBOARD.DAT"));
            if (std::string(c.drop) == "PCBOARD.SYS") {
                // Written back where it was read, Synchronet's record number
                // kept, and its 16 bytes past PCBoard's record as they were.
                std::string sys = read_file(drop);
                EXPECT_EQ(sys.substr(18, 5), "Telne");
                EXPECT_EQ(sys.substr(23, 2), std::string("\x25\x00", 2));
                EXPECT_EQ(sys.substr(128), std::string(16, '\0'));
            }
        }
    }
}

// The door logs the caller off itself (no time left): on Synchronet's relay
// socket it lets go, and the BBS, holding the same socket, still reaches
// the caller; on the caller's telnet socket it ends the call.
TEST(BridgeScenario, TheDoorsOwnLogoffLeavesARelayToTheBbsAndEndsATelnetCall) {
    struct Case {
        const char* what;
        bool relay;
    };
    for (const Case& c : {Case{"Synchronet relay, fd:", true}, Case{"telnet socket", false}}) {
        SCOPED_TRACE(c.what);
        BridgedStore s;
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::string n = std::to_string(sv[0]);
        std::string drop =
            c.relay
                ? s.drop("PCBOARD.SYS", synchronet_pcboard_sys(0, "Telne"))
                : s.drop("door32.sys", "2\n" + n + "\n38400\nMystic\n1\nAl B\nal\n20\n0\n1\n1\n");
        std::vector<std::string> env = {"TERM=xterm"};
        if (c.relay) env.push_back("VEXCOM1=fd:" + n);
        int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        DoorProcess d;
        d.caller = sv[1];
        d.start(DoorLaunch{s.args(drop), s.bbs.work_dir, env, devnull, {sv[0]}});
        close(devnull);
        // The test keeps its copy of the door's end, as the BBS does.
        ASSERT_TRUE(d.expect("Thanks for calling, "));
        EXPECT_EQ(d.wait_exit(), 0);
        if (c.relay) {
            ASSERT_EQ(send(sv[0], "BBS MENU", 8, MSG_NOSIGNAL), 8);
            EXPECT_TRUE(d.expect("BBS MENU"));
        } else {
            pollfd p{d.caller, POLLIN, 0};
            char buf[4096];
            ssize_t got = -1;
            while (poll(&p, 1, 5000) == 1 && (got = read(d.caller, buf, sizeof buf)) > 0) {
            }
            EXPECT_EQ(got, 0) << "the caller's connection should have ended";
        }
        close(sv[0]);
    }
}

// Nodes starting at once: every caller's record made once, whole, and found
// again by the next calls.
TEST(BridgeScenario, SixteenNodesAtOnceMakeNoDuplicateOrTornRecord) {
    BridgedStore s;
    const int nodes = 16;
    struct Round {
        const char* what;
        bool one_caller;  // the same new caller on every node
        size_t records_after;
    };
    const Round rounds[] = {
        {"sixteen new callers", false, 16},
        {"the same sixteen again", false, 16},
        {"one new caller on every node", true, 17},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        std::vector<std::unique_ptr<DoorProcess>> doors;
        for (int node = 1; node <= nodes; ++node) {
            std::string name = r.one_caller ? "Common Caller" : "Caller " + std::to_string(node);
            std::string drop = s.drop("door32." + std::to_string(node),
                                      "2\n-1\n38400\nSome BBS\n1\n" + name + "\nx\n20\n60\n1\n" +
                                          std::to_string(node) + "\n");
            // The DOOR32.SYS of each node, in that node's directory.
            std::string dir = s.drop_dir + "/node" + std::to_string(node);
            mkdir(dir.c_str(), 0755);
            rename(drop.c_str(), (dir + "/door32.sys").c_str());
            // The caller is gone at once: the door ends after its start.
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            close(sv[1]);
            auto d = std::make_unique<DoorProcess>();
            d->start(
                DoorLaunch{s.args(dir + "/door32.sys"), s.bbs.work_dir, {"TERM=xterm"}, sv[0], {}});
            close(sv[0]);
            doors.push_back(std::move(d));
        }
        for (auto& d : doors) EXPECT_EQ(d->wait_exit(), 0);
        std::string users = s.users();
        ASSERT_EQ(users.size(), r.records_after * 400);
        std::vector<std::string> names = record_names(users);
        std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), names.size()) << "a caller made twice";
        for (int node = 1; node <= nodes; ++node)
            EXPECT_EQ(distinct.count("Caller " + std::to_string(node)), 1u) << node;
        // Whole records: each one's fixed bytes where they belong.
        for (size_t at = 0; at < users.size(); at += 400)
            EXPECT_EQ(users.substr(at + 185, 6), "000000") << names[at / 400];
    }
}

// DOOR.SYS from its 52 lines (or the first 31).
std::string door_sys(const char* port, int lines) {
    std::vector<std::string> l = door_sys_lines();
    l[0] = port;
    l[13] = "PASSWORD";  // the line the door never reads
    l.resize(size_t(lines));
    return lines_text(l);
}

TEST(BridgeScenario, DoorSysOfBothLengthsLocalAndRemote) {
    struct Case {
        int lines;
        bool remote;
    };
    const Case cases[] = {{52, false}, {52, true}, {31, false}, {31, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.remote ? " lines, remote" : " lines, local"));
        BridgedStore s;
        std::string bytes = door_sys(c.remote ? "COM1:" : "COM0:", c.lines);
        std::string drop = s.drop("DOOR.SYS", bytes);
        Caller caller = start_door(DoorRun{s.args(drop), s.bbs.work_dir, {}, c.remote});
        auto expect = [&](const char* text) {
            return c.remote ? caller.expect_sent(text) : caller.expect(text);
        };
        ASSERT_TRUE(expect("Press (Enter) to continue:"));
        caller.type("\r");
        ASSERT_TRUE(expect("Do you need help?"));
        caller.type("\r");
        ASSERT_TRUE(expect("DEPT SCREEN 1"));
        caller.type("\r");
        ASSERT_TRUE(expect("Enter your Choice >"));
        caller.type("Q\r");
        if (c.remote) {
            ASSERT_TRUE(expect("Closing the Door!"));  // the local screen is not dumped at the end
        }
        EXPECT_EQ(caller.wait_exit(), 0);
        std::string users = s.users();
        ASSERT_EQ(record_names(users), std::vector<std::string>{"MARY SMITH"});
        EXPECT_EQ(users.substr(25, 7), "ANYTOWN");
        EXPECT_EQ(uint8_t(users[107]), 40);
        std::string sys = read_file(s.node_file(2, "PCBOARD.SYS"));
        EXPECT_EQ(sys.substr(18, 5), c.remote ? "38400" : "Local");
        EXPECT_EQ(sys.substr(84, 10), "MARY SMITH");
        EXPECT_EQ(sys.find("PASSWORD"), std::string::npos);
        EXPECT_EQ(users.find("PASSWORD"), std::string::npos);
        EXPECT_EQ(read_file(drop), bytes);
    }
}

// A sysop checking a new store with no BBS at all: LOCAL after a drop
// file's name, which need not be there.
TEST(BridgeScenario, LocalModeChecksAStoreWithNoHostFiles) {
    BridgedStore s;
    s.bbs.config.departments = {{"Books", s.bbs.dir.file("DEPT1")},
                                {"Maps", s.bbs.dir.file("DEPT2")}};
    write_file(s.bbs.config_file, store_config_text(s.bbs.config));
    mkdir(s.bbs.dir.file("DEPT2").c_str(), 0755);
    write_store_screens(s.bbs, 2);
    std::vector<std::string> args = s.args(s.drop_dir + "/DOOR32.SYS");
    args.push_back("LOCAL");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Caller c = start_door(DoorRun{args, s.bbs.work_dir, {}, false});
        ASSERT_TRUE(c.expect("Press (Enter) to continue:"));
        c.type("\r");
        ASSERT_TRUE(c.expect("Do you need help?"));
        c.type("\r");
        ASSERT_TRUE(c.expect("Enter the Department # you wish to visit"));
        c.type("2\r");
        ASSERT_TRUE(c.expect("DEPT SCREEN 2"));
        c.type("\r");
        ASSERT_TRUE(c.expect("Enter your Choice >"));
        c.type("Q\r");
        ASSERT_TRUE(c.expect("Enter the Department # you wish to visit"));
        c.type("Q\r");
        EXPECT_EQ(c.wait_exit(), 0);
        EXPECT_EQ(record_names(s.users()), std::vector<std::string>{"SYSOP"});
        EXPECT_TRUE(file_exists(s.node_file(0, "PCBOARD.DAT")));
        EXPECT_FALSE(file_exists(s.node_file(0, "PCBOARD.SYS")));
    }
}

TEST(BridgeScenario, ABadDropFileIsNamedAndEndsTheDoorWith99WritingNothing) {
    struct Case {
        const char* file;
        std::string bytes;  // empty: no file at all
        const char* error;
    };
    std::string door32 = enigma_door32(1);
    std::string negative = door_sys("COM1:", 52);
    negative.replace(negative.find("\r\n59\r\n"), 6, "\r\n-3\r\n");
    const Case cases[] = {
        {"door32.sys", door32.substr(0, door32.rfind("1\r\n")),
         "Invalid door32.sys, line 11 (node number) is missing"},
        {"door32.sys", "2\r\n57\r\n38400\r\nMystic\r\n1\r\nAl B\r\nal\r\n20\r\n60\r\n1\r\n1\r\n",
         "Invalid door32.sys, line 2 (comm handle): descriptor 57 is not open"},
        {"DOOR.SYS", negative, "Invalid DOOR.SYS, line 19 (minutes left): \"-3\" is negative"},
        {"DOOR32.SYS", "", "Can't open: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        BridgedStore s;
        std::string drop = c.bytes.empty() ? s.drop_dir + "/" + c.file : s.drop(c.file, c.bytes);
        Caller caller = start_door(DoorRun{s.args(drop), s.bbs.work_dir, {}, false});
        ASSERT_TRUE(caller.expect("(15 second delay)"));
        caller.type("\r");
        EXPECT_EQ(caller.wait_exit(), 99);
        EXPECT_NE(read_file(s.bbs.work_dir + "/$door.err").find(std::string("Error: ") + c.error),
                  std::string::npos)
            << read_file(s.bbs.work_dir + "/$door.err");
        EXPECT_FALSE(file_exists(s.bbs.dir.file("USERS")));
        EXPECT_FALSE(file_exists(s.bbs.dir.file("NODE1")));
        EXPECT_FALSE(file_exists(s.bbs.dir.file("CALLER1")));
        if (!c.bytes.empty()) {
            EXPECT_EQ(read_file(drop), c.bytes);
        }
    }
}

}  // namespace

namespace {

// A store of its own, with no BBS in front: corvane-guest takes a node and
// writes the caller's DOOR32.SYS. The store's screens lie beside its
// configuration, where the script starts the door.
struct GuestStore : BridgedStore {
    std::string script = std::string(CORV_SOURCE_DIR) + "/scripts/corvane-guest";
    GuestStore() {
        write_file(bbs.dir.file("corvstr.scr"), "TITLE \xb0\xb1\xb2\r\n");
        write_file(bbs.dir.file("corvstr.hlp"), read_file(bbs.work_dir + "/corvstr.hlp"));
    }
    void start(DoorProcess& d, int stdio_fd, const std::vector<std::string>& options,
               const std::vector<std::string>& env = {}) const {
        std::vector<std::string> args = options;
        args.push_back(bbs.dir.path);
        std::vector<std::string> all_env = {"TERM=vt100", std::string("CORVSTR=") + CORVSTR_PATH};
        all_env.insert(all_env.end(), env.begin(), env.end());
        d.start(DoorLaunch{args, "", all_env, stdio_fd, {}, script});
    }
};

// agetty hands the script the serial line (here a pty) as standard I/O. The
// door asks the terminal where the cursor stands around a UTF-8 character:
// this caller's terminal moved one column, so the store's art comes in UTF-8,
// after the probe is erased; a key typed during the probe is kept.
TEST(GuestScenario, ASerialLineUnderAgettyAsksTheCallersName) {
    GuestStore s;
    DoorProcess d;
    int slave = -1;
    d.caller = open_cooked_pty(slave);
    s.start(d, slave, {"--ask-name"});
    close(slave);
    ASSERT_TRUE(d.expect("Your name: "));
    d.type("Ann Example\r");
    ASSERT_TRUE(d.expect("\x1b[s\x1b[6n\xe2\x96\x91\x1b[6n"));
    d.type("\x1b[3;29R\x1b[3;30R");
    ASSERT_TRUE(d.expect("\x1b[3;29H\x1b[K"));
    ASSERT_TRUE(d.expect("TITLE \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93"));
    browse_to_prices_and_quit(d, "\r");
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_EQ(record_names(s.users()), std::vector<std::string>{"Ann Example"});
    EXPECT_EQ(read_file(s.node_file(1, "PCBOARD.SYS")).substr(84, 11), "Ann Example");
}

// A systemd socket unit (Accept=yes) or inetd (nowait): each connection on
// standard I/O of its own script; telnet callers; nodes taken one by one
// and a caller past the last told so.
TEST(GuestScenario, TelnetCallersOnATcpPortTakeANodeEach) {
    GuestStore s;
    std::vector<std::string> env = {"CORVANE_NODES=2"};
    DoorProcess callers[3];
    for (int i = 0; i < 3; ++i) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        callers[i].caller = sv[1];
        s.start(callers[i], sv[0], {"--telnet"}, env);
        close(sv[0]);
        if (i < 2) {
            ASSERT_TRUE(callers[i].expect("\xff\xfb\x01"));  // on before the next one calls
        }
        // The first caller's client names an xterm and gets UTF-8; the
        // second's says nothing and gets CP437.
        if (i == 0) callers[0].type(std::string("\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0", 14));
    }
    ASSERT_TRUE(callers[2].expect("All lines of the store are busy."));
    EXPECT_EQ(callers[2].wait_exit(), 0);
    const char* art[2] = {"TITLE \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93", "TITLE \xb0\xb1\xb2"};
    for (int i = 0; i < 2; ++i) {
        callers[i].type(std::string("\xff\xfd\x01\xff\xfd\x03", 6));
        ASSERT_TRUE(callers[i].expect(art[i]));
        browse_to_prices_and_quit(callers[i], std::string("\r\0", 2));
        EXPECT_EQ(callers[i].wait_exit(), 0);
    }
    EXPECT_TRUE(file_exists(s.node_file(1, "PCBOARD.SYS")));
    EXPECT_TRUE(file_exists(s.node_file(2, "PCBOARD.SYS")));
    EXPECT_EQ(record_names(s.users()), std::vector<std::string>{"Guest"});
}

// The probe on a line whose caller never answers, and one who hangs up
// during it: CP437 within the moment it waits, and a lost carrier.
TEST(GuestScenario, ACallerWhoseTerminalDoesNotAnswerGetsCp437) {
    GuestStore s;
    for (bool hang_up : {false, true}) {
        SCOPED_TRACE(hang_up ? "hang-up during the probe" : "no answer");
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        DoorProcess d;
        d.caller = sv[1];
        s.start(d, sv[0], {});
        close(sv[0]);
        ASSERT_TRUE(d.expect("\x1b[s\x1b[6n\xe2\x96\x91\x1b[6n"));
        if (hang_up) {
            d.hang_up();
            EXPECT_EQ(d.wait_exit(5000), 0);
            EXPECT_NE(s.caller_log(1).find("Carrier Lost"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(d.expect("\x1b[u\x1b[K", 3000));
        ASSERT_TRUE(d.expect("TITLE \xb0\xb1\xb2"));
        browse_to_prices_and_quit(d, "\r");
        EXPECT_EQ(d.wait_exit(), 0);
    }
}

// --help, and the store directories the script turns away before it makes
// anything: one that is not there, one that is no store, one its user cannot
// write (run as nobody when the test runs as root). The caller gets a line,
// the sysop the reason on standard error.
TEST(GuestScenario, TheScriptRefusesWhatIsNoStoreBeforeMakingAnything) {
    GuestStore s;
    chmod(s.bbs.dir.path.c_str(), 0755);
    ScratchDir elsewhere;
    write_file(elsewhere.file("notes.txt"), "not a store\n");
    chmod(elsewhere.path.c_str(), 0755);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool as_nobody;
        int exit_code;
        const char* caller_sees;
        const char* sysop_sees;
    };
    const bool root = geteuid() == 0;
    const Case cases[] = {
        {"--help",
         {"--help"},
         false,
         0,
         "usage: corvane-guest [--telnet] [--ask-name] STORE_DIR",
         ""},
        {"a mistyped directory",
         {s.bbs.dir.file("STOER")},
         false,
         1,
         "Sorry, the store cannot open just now.",
         "is not a directory"},
        {"a directory that is no store",
         {elsewhere.path},
         false,
         1,
         "Sorry, the store cannot open just now.",
         "is not a store: it holds no CORVSTR.CNF"},
        {"a store its user cannot write",
         {s.bbs.dir.path},
         true,
         1,
         "Sorry, the store cannot open just now.",
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.as_nobody && !root) chmod(s.bbs.dir.path.c_str(), 0555);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        std::string log = elsewhere.file(std::string("stderr of ") + c.what);
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        DoorProcess d;
        d.caller = sv[1];
        DoorLaunch launch{c.args, elsewhere.path, {std::string("CORVSTR=") + CORVSTR_PATH}, sv[0],
                          {},     s.script};
        if (c.as_nobody && root) {
            launch.program = "/usr/bin/setpriv";
            launch.args = {"--reuid=65534", "--regid=65534", "--clear-groups", s.script};
            launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
        }
        launch.stdout_fd = c.exit_code == 0 ? sv[0] : -1;
        launch.stderr_fd = err;
        d.start(launch);
        close(sv[0]);
        close(err);
        EXPECT_EQ(d.wait_exit(), c.exit_code);
        EXPECT_NE(d.got.find(c.caller_sees), std::string::npos) << d.got;
        std::string said = read_file(log);
        EXPECT_NE(said.find(c.sysop_sees), std::string::npos) << said;
        EXPECT_FALSE(file_exists(s.bbs.dir.file("guest")));
        EXPECT_FALSE(file_exists(s.bbs.dir.file("STOER")));
        EXPECT_FALSE(file_exists(elsewhere.file("guest")));
        EXPECT_FALSE(file_exists(s.bbs.dir.file("USERS")));
        chmod(s.bbs.dir.path.c_str(), 0755);
    }
}

}  // namespace
