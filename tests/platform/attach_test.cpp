// tests/platform/attach_test.cpp - the console socket: the wire read split
// every way and refused when broken, the door's side in-process (hello,
// the screen only after asking, only what changed, keys, the socket's mode,
// stale and live sockets, removal), the run directory's rules and what a
// refused one leaves, the names of stores and nodes, and impostors refused
// by the sysop's side.
#include "platform/attach.h"
#include "platform/attach_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "tests/support/attached_sysop.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

namespace {

std::string row_message(int row, const std::string& text, uint8_t attr) {
    std::string m = "R";
    m += char(row);
    for (int c = 0; c < screen_columns; ++c) {
        m += c < int(text.size()) ? text[size_t(c)] : ' ';
        m += char(attr);
    }
    return m;
}

std::string model_row(const ScreenModel& model, int row) {
    std::string s = screen_row_text(model, row);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct Seen {
    AttachView view;
    ScreenModel model;
    bool ok = true;
};

Seen client_reads(const std::string& bytes, const std::vector<size_t>& cuts) {
    Seen seen;
    AttachReader r;
    size_t from = 0;
    for (size_t to : cuts) {
        if (!attach_client_reads(r, reinterpret_cast<const uint8_t*>(bytes.data()) + from,
                                 to - from, seen.view, seen.model))
            seen.ok = false;
        from = to;
    }
    return seen;
}

// Hello, two rows, the cursor, a bell, the frame's end, a shell's start,
// its output in more than one piece and its end: the same whole, byte by
// byte and cut in two at every place.
TEST(AttachWire, TheDoorsBytesReadTheSameHoweverTheyArrive) {
    AttachHello hello;
    hello.node = 300;
    hello.activity = '7';
    hello.minutes_left = -2;
    hello.caller = "JOHN DOE";
    const std::string stream = attach_hello_bytes(hello) + row_message(1, "top", 0x1F) +
                               row_message(25, "bottom", 0x70) + "C\x05\x18" + "B" + "D" +
                               attach_shell_bytes("") + attach_shell_bytes(std::string(300, 's')) +
                               attach_shell_bytes("$ ") + "E";
    std::vector<std::vector<size_t>> ways = {{stream.size()}, {}};
    for (size_t i = 1; i <= stream.size(); ++i) ways[1].push_back(i);
    for (size_t cut = 1; cut < stream.size(); ++cut) ways.push_back({cut, stream.size()});
    for (const auto& cuts : ways) {
        Seen s = client_reads(stream, cuts);
        std::string how = std::to_string(cuts.size()) + " pieces from " + std::to_string(cuts[0]);
        ASSERT_TRUE(s.ok) << how;
        EXPECT_TRUE(s.view.have_hello) << how;
        EXPECT_EQ(s.view.hello.node, 300) << how;
        EXPECT_EQ(s.view.hello.activity, '7') << how;
        EXPECT_EQ(s.view.hello.minutes_left, -2) << how;
        EXPECT_EQ(s.view.hello.caller, "JOHN DOE") << how;
        EXPECT_EQ(model_row(s.model, 1), "top") << how;
        EXPECT_EQ(s.model.cells[0][0].attr, 0x1F) << how;
        EXPECT_EQ(model_row(s.model, 25), "bottom") << how;
        EXPECT_EQ(s.model.cursor_col, 5) << how;
        EXPECT_EQ(s.model.cursor_row, 24) << how;
        EXPECT_EQ(s.model.bells, 1u) << how;
        EXPECT_TRUE(s.view.frame_done) << how;
        EXPECT_EQ(s.view.shell_output, std::string(300, 's') + "$ ") << how;
        EXPECT_TRUE(s.view.shell_ended) << how;
        EXPECT_FALSE(s.view.shell_running) << how;
    }
}

TEST(AttachWire, TheSysopsSideRefusesWhatADoorNeverSends) {
    const struct {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"a key is not the door's to send", "K\x01\x02", false},
        {"nor typed bytes", attach_typed_bytes("ls\r"), false},
        {"nor a terminal's size", attach_size_bytes(25, 80, "vt100"), false},
        {"an unknown type", "Z", false},
        {"a name longer than 64", std::string("H\x01\x01\x00\x30\x00\x00\x41", 8), false},
        {"a row off the screen is ignored", row_message(0, "x", 7) + row_message(26, "x", 7), true},
        {"a cursor off the screen is kept on it", std::string("C\x00\xff", 3), true},
    };
    for (const auto& c : cases) {
        Seen s = client_reads(c.bytes, {c.bytes.size()});
        EXPECT_EQ(s.ok, c.ok) << c.name;
        EXPECT_GE(s.model.cursor_col, 1) << c.name;
        EXPECT_LE(s.model.cursor_row, screen_rows) << c.name;
    }
}

std::string keys_taken;
void take(uint8_t ascii, uint8_t scan) {
    keys_taken += char(ascii);
    keys_taken += char(scan);
}

// What the door makes of a client's bytes: keys count only once the client
// watches; a half-key waits for its rest; anything else ends the client.
TEST(AttachWire, TheDoorTakesKeysOnlyFromAWatchingClient) {
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        std::string keys;
        bool watching, ok;
    } cases[] = {
        {"keys before S are dropped",
         {attach_key_bytes('a', 0), attach_show_bytes(), attach_key_bytes('b', 0)},
         std::string("b\0", 2),
         true,
         true},
        {"a key split over reads",
         {"SK", std::string(1, '\0'), "\x44"},
         std::string("\0\x44", 2),
         true,
         true},
        {"0 without a scan code is no key",
         {"S" + attach_key_bytes(0, 0) + attach_key_bytes('c', 0)},
         std::string("c\0", 2),
         true,
         true},
        {"a row from a client breaks it", {"S", row_message(1, "x", 7)}, "", true, false},
        {"a stray byte breaks it", {"\r"}, "", false, false},
    };
    for (const auto& c : cases) {
        keys_taken.clear();
        AttachReader r;
        AttachAsked asked;
        bool ok = true;
        for (const std::string& p : c.pieces) {
            ok = attach_door_reads(r, reinterpret_cast<const uint8_t*>(p.data()), p.size(), asked,
                                   take) &&
                 ok;
        }
        EXPECT_EQ(keys_taken, c.keys) << c.name;
        EXPECT_EQ(asked.watching, c.watching) << c.name;
        EXPECT_EQ(asked.show, c.watching) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// A client's terminal and what it types into a shell: the last size and
// type count, typed bytes come in order whatever the pieces, and the door
// keeps only so much of them.
TEST(AttachWire, TheDoorTakesATerminalsSizeAndTypedBytes) {
    const std::string long_typed(600, 't');
    const struct {
        const char* name;
        std::string bytes;
        int rows, columns;
        std::string term, typed;
        bool ok;
    } cases[] = {
        {"size and type", attach_size_bytes(30, 100, "xterm-256color"), 30, 100, "xterm-256color",
         "", true},
        {"the last size counts",
         attach_size_bytes(25, 80, "vt100") + attach_size_bytes(70000, 132, ""), 0xFFFF, 132, "",
         "", true},
        {"typed in pieces, keys between",
         attach_typed_bytes(long_typed) + attach_key_bytes('k', 0) + attach_typed_bytes("\r"), 0, 0,
         "", long_typed + "\r", true},
        {"a type longer than 64", std::string("W\x19\x00\x50\x00\x41", 6) + std::string(65, 'a'), 0,
         0, "", "", false},
    };
    for (const auto& c : cases) {
        for (size_t piece : {c.bytes.size(), size_t(1), size_t(7)}) {
            AttachReader r;
            AttachAsked asked;
            bool ok = true;
            for (size_t at = 0; at < c.bytes.size() && ok; at += piece) {
                std::string p = c.bytes.substr(at, piece);
                ok = attach_door_reads(r, reinterpret_cast<const uint8_t*>(p.data()), p.size(),
                                       asked, take);
            }
            std::string how = std::string(c.name) + ", pieces of " + std::to_string(piece);
            EXPECT_EQ(ok, c.ok) << how;
            if (!c.ok) continue;
            EXPECT_EQ(asked.sized, c.rows > 0) << how;
            EXPECT_EQ(asked.rows, c.rows) << how;
            EXPECT_EQ(asked.columns, c.columns) << how;
            EXPECT_EQ(asked.term, c.term) << how;
            EXPECT_EQ(asked.typed, c.typed) << how;
        }
    }
    AttachReader r;
    AttachAsked asked;
    std::string flood = attach_typed_bytes(std::string(10000, 'f'));
    ASSERT_TRUE(attach_door_reads(r, reinterpret_cast<const uint8_t*>(flood.data()), flood.size(),
                                  asked, take));
    EXPECT_LE(asked.typed.size(), 4096u);
    EXPECT_GE(asked.typed.size(), 4096u - 255);
}

// ---- the door's side ---------------------------------------------------------------

const std::string store = "books.0123abcd";

void describe(AttachHello& h) {
    h.node = 3;
    h.caller = "MARY";
    h.activity = '4';
    h.minutes_left = 42;
}

class AttachDoor : public ::testing::Test {
   protected:
    void SetUp() override {
        setenv("VEXRUNDIR", (run.path + "/run").c_str(), 1);
        screen_reset();
        keys_taken.clear();
    }
    void TearDown() override {
        attach_withdraw();
        if (client >= 0) close(client);
        unsetenv("VEXRUNDIR");
    }
    // The door turns once: its sources are looked at and served.
    static void door_turn() { wait_for_events(0); }
    // What the client has been sent by now, read into its model.
    void client_takes() {
        for (int i = 0; i < 20; ++i) {
            door_turn();
            uint8_t buf[8192];
            ssize_t n = recv(client, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                frames += n;
                raw.append(reinterpret_cast<char*>(buf), size_t(n));
                ASSERT_TRUE(attach_client_reads(reader, buf, size_t(n), view, model));
            }
        }
    }
    void connect_client() {
        reader = AttachReader();
        view = AttachView();
        client = attach_connect(attach_path());
        ASSERT_GE(client, 0);
        door_turn();  // accepted, hello sent
        ASSERT_TRUE(attach_await_hello(client, reader, view, model, 2000));
    }
    ScratchDir run;
    int client = -1;
    AttachReader reader;
    AttachView view;
    ScreenModel model;
    ssize_t frames = 0;
    std::string raw;  // every byte the client was sent
};

TEST_F(AttachDoor, HelloThenTheScreenOnlyWhenAskedThenOnlyWhatChanged) {
    screen_window_write("first row");
    ASSERT_TRUE(attach_offer(store, 3, describe, take));
    EXPECT_EQ(attach_path(), run.path + "/run/books.0123abcd.3.sock");
    struct stat st;
    ASSERT_EQ(lstat(attach_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    connect_client();
    EXPECT_EQ(view.hello.node, 3);
    EXPECT_EQ(view.hello.caller, "MARY");
    EXPECT_EQ(view.hello.activity, '4');
    EXPECT_EQ(view.hello.minutes_left, 42);
    // Keys before the client asks for the screen do nothing; nothing is sent.
    ASSERT_TRUE(attach_send(client, attach_key_bytes('x', 0)));
    client_takes();
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(attach_watchers(), 0);

    ASSERT_TRUE(attach_send(client, attach_show_bytes()));
    client_takes();
    EXPECT_EQ(attach_watchers(), 1);
    EXPECT_EQ(frames, 25 * (2 + 160) + 3 + 1);  // every row, the cursor, the frame's end
    EXPECT_EQ(model_row(model, 1), "first row");
    EXPECT_EQ(model.cursor_col, 10);
    EXPECT_TRUE(view.frame_done);

    // A change on row 7 and a bell: that row alone, then the cursor and the bell.
    frames = 0;
    screen_set_cursor(1, 7);
    screen_window_write("seventh\a");
    attach_refresh();
    client_takes();
    EXPECT_EQ(frames, (2 + 160) + 3 + 1 + 1);
    EXPECT_EQ(model_row(model, 7), "seventh");
    EXPECT_EQ(model.bells, 1u);
    frames = 0;
    attach_refresh();
    client_takes();
    EXPECT_EQ(frames, 0) << "nothing changed, nothing sent";

    ASSERT_TRUE(attach_send(client, attach_key_bytes(0, 0x44) + attach_key_bytes('a', 0)));
    client_takes();
    EXPECT_EQ(keys_taken, std::string("\0\x44"
                                      "a\0",
                                      4));

    // A client that goes is dropped; the socket stays for the next one.
    close(client);
    client = -1;
    client_takes();
    EXPECT_EQ(attach_watchers(), 0);
    // So is one whose bytes break the wire, even right after it asked to watch.
    connect_client();
    ASSERT_TRUE(attach_send(client, "SZ"));
    client_takes();
    EXPECT_EQ(attach_watchers(), 0);
    uint8_t b;
    EXPECT_EQ(recv(client, &b, 1, MSG_DONTWAIT), 0);
    close(client);
    connect_client();
    attach_withdraw();
    EXPECT_NE(lstat(run.path.c_str(), &st), -1);
    EXPECT_EQ(lstat((run.path + "/run/books.0123abcd.3.sock").c_str(), &st), -1)
        << "the socket is gone";
    EXPECT_EQ(recv(client, &b, 1, 0), 0) << "and the client was let go";
}

// A socket left behind by a door that died is replaced; one that something
// listens on, or anything that is not a socket, is left alone.
TEST_F(AttachDoor, StaleSocketsAreReplacedLiveOnesLeftAlone) {
    AttachRunDir dir = attach_run_dir(AttachSide::door);
    ASSERT_EQ(dir.refusal, AttachRefusal::none);
    std::string path = attach_socket_path(dir.path, store, 5);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    auto bound_socket = [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    };

    int live = bound_socket();
    ASSERT_EQ(listen(live, 1), 0);
    EXPECT_FALSE(attach_offer(store, 5, describe, take));
    EXPECT_EQ(attach_refusal(), AttachRefusal::socket_in_use);
    EXPECT_EQ(attach_refusal_path(), path);
    // A full queue of a process that never takes its clients counts as live,
    // and the door does not wait for it.
    int queued[4];
    for (int& q : queued) {
        q = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(q, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    EXPECT_FALSE(attach_offer(store, 5, describe, take));
    EXPECT_EQ(attach_refusal(), AttachRefusal::socket_in_use);
    for (int q : queued) close(q);
    close(live);  // now it only lies there
    EXPECT_TRUE(attach_offer(store, 5, describe, take));
    EXPECT_EQ(attach_refusal(), AttachRefusal::none);
    attach_withdraw();

    write_file(path, "not a socket");
    EXPECT_FALSE(attach_offer(store, 5, describe, take));
    EXPECT_EQ(attach_refusal(), AttachRefusal::not_a_socket);
    EXPECT_EQ(read_file(path), "not a socket");
}

// Another user's process listening where the door's socket should be: the
// door never takes it over, and the sysop's side refuses it (also once it
// took the place of the door's own socket) before sending anything.
TEST_F(AttachDoor, AnotherUsersSocketIsNeverTakenOverNorAttachedTo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to listen as another user";
    AttachRunDir dir = attach_run_dir(AttachSide::door);
    ASSERT_EQ(dir.refusal, AttachRefusal::none);
    std::string path = attach_socket_path(dir.path, store, 6);
    size_t bytes = 99;
    {
        ForeignListener impostor(path);
        ASSERT_TRUE(impostor.started());
        EXPECT_FALSE(attach_offer(store, 6, describe, take));
        EXPECT_EQ(attach_refusal(), AttachRefusal::socket_in_use);
        ASSERT_TRUE(file_exists(path)) << "the door took the socket over";
        AttachPeer peer;
        EXPECT_EQ(attach_connect(path, &peer), -1);
        EXPECT_EQ(peer.answer, AttachAnswer::impostor);
        EXPECT_EQ(peer.uid, 65534u);
        ASSERT_TRUE(impostor.next_client(bytes));
        EXPECT_EQ(bytes, 0u) << "the sysop's side sent something to the impostor";
    }
    // The door has its socket; then it is swapped for the impostor's.
    unlink(path.c_str());
    ASSERT_TRUE(attach_offer(store, 6, describe, take));
    connect_client();
    close(client);
    client = -1;
    unlink(path.c_str());
    ForeignListener swapped(path);
    ASSERT_TRUE(swapped.started());
    AttachPeer peer;
    EXPECT_EQ(attach_connect(path, &peer), -1);
    EXPECT_EQ(peer.answer, AttachAnswer::impostor);
    bytes = 99;
    ASSERT_TRUE(swapped.next_client(bytes));
    EXPECT_EQ(bytes, 0u);
    attach_withdraw();
    EXPECT_TRUE(file_exists(path)) << "the door removed a socket that was no longer its own";
}

// Run directories a door must not use: it offers nothing, says why, and
// leaves its marker where it can write one; the marker goes with the door.
TEST_F(AttachDoor, ARefusedRunDirectoryOffersNothingAndLeavesAMarker) {
    const std::string base = run.path + "/dirs";
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string dir;
        mode_t mode;
        bool root_only;
        AttachRefusal refusal;
        bool marker;
    } cases[] = {
        {"shared like /tmp", base + "/sticky", 01777, false, AttachRefusal::open_to_others, true},
        {"open to all", base + "/open", 0777, false, AttachRefusal::open_to_others, true},
        {"open to its group", base + "/group", 0770, false, AttachRefusal::open_to_others, true},
        {"below an open directory", base + "/open2/run", 0700, false, AttachRefusal::open_to_others,
         true},
        {"another user's", base + "/nobodys", 0755, true, AttachRefusal::not_own, true},
        {"a file", base + "/file", 0, false, AttachRefusal::not_a_directory, false},
        {"a socket name too long", base + "/" + std::string(100, 'd'), 0700, false,
         AttachRefusal::name_too_long, true},
    };
    for (const auto& c : cases) {
        if (c.root_only && geteuid() != 0) {
            std::printf("skipped \"%s\": needs root to give a directory away\n", c.name);
            continue;
        }
        if (c.mode == 0) {
            write_file(c.dir, "");
        } else {
            std::filesystem::create_directories(c.dir);
            chmod(c.dir.c_str(), c.mode);
        }
        if (std::string(c.name) == "below an open directory")
            chmod((base + "/open2").c_str(), 0777);
        if (c.root_only) chown(c.dir.c_str(), 65534, 65534);
        setenv("VEXRUNDIR", c.dir.c_str(), 1);
        EXPECT_FALSE(attach_offer(store, 1, describe, take)) << c.name;
        EXPECT_EQ(attach_refusal(), c.refusal) << c.name;
        EXPECT_EQ(attach_path(), "") << c.name;
        std::string marker = attach_marker_path(c.dir, store, 1);
        EXPECT_EQ(file_exists(marker), c.marker) << c.name;
        if (c.marker) {
            // Another process sees it held: the door runs. (Reading it here
            // would let go of the lock: a process's locks on a file go with
            // any descriptor of it it closes.)
            ChildResult seen = run_child([&] {
                std::string reason;
                std::_Exit(attach_marker_live(marker, reason) &&
                                   reason == attach_refusal_text(c.refusal)
                               ? 0
                               : 1);
            });
            EXPECT_EQ(seen.exit_code, 0) << c.name;
            EXPECT_EQ(read_file(marker), std::string(attach_refusal_text(c.refusal)) + "\n")
                << c.name;
        }
        attach_withdraw();
        EXPECT_FALSE(file_exists(marker)) << c.name;
    }
}

TEST(AttachRunDir, ChosenByTheSettingsAndOursAlone) {
    ScratchDir tmp;
    std::string xdg = tmp.path + "/xdg";
    ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::string vexrundir, runtime;
        std::string want;
    } cases[] = {
        {"the setting wins, parents made", tmp.path + "/a/b/", xdg, tmp.path + "/a/b"},
        {"the runtime directory's own", "", xdg, xdg + "/corvane"},
    };
    for (const auto& c : cases) {
        setenv("VEXRUNDIR", c.vexrundir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        AttachRunDir dir = attach_run_dir(AttachSide::door);
        EXPECT_EQ(dir.path, c.want) << c.name;
        EXPECT_EQ(dir.refusal, AttachRefusal::none) << c.name;
        struct stat st;
        ASSERT_EQ(stat(c.want.c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name;
    }
    // A directory the door would pick but others may read is refused too;
    // one it picked must be no link.
    chmod((xdg + "/corvane").c_str(), 0755);
    EXPECT_EQ(attach_run_dir(AttachSide::door).refusal, AttachRefusal::open_to_others);
    rmdir((xdg + "/corvane").c_str());
    ASSERT_EQ(symlink(tmp.path.c_str(), (xdg + "/corvane").c_str()), 0);
    EXPECT_EQ(attach_run_dir(AttachSide::door).refusal, AttachRefusal::not_a_directory);
    // A link the sysop set is followed, to a directory that is checked.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("VEXRUNDIR", (xdg + "/corvane").c_str(), 1);
    AttachRunDir linked = attach_run_dir(AttachSide::door);
    EXPECT_EQ(linked.path, tmp.path);
    EXPECT_EQ(linked.refusal, AttachRefusal::none);
    // The sysop's side makes nothing.
    setenv("VEXRUNDIR", (tmp.path + "/never").c_str(), 1);
    EXPECT_EQ(attach_run_dir(AttachSide::sysop).refusal, AttachRefusal::no_run_dir);
    EXPECT_FALSE(file_exists(tmp.path + "/never"));
    // Run as root, the sysop's side takes a directory of the doors' user.
    if (geteuid() == 0) {
        std::string theirs = tmp.path + "/theirs";
        ASSERT_EQ(mkdir(theirs.c_str(), 0700), 0);
        ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
        setenv("VEXRUNDIR", theirs.c_str(), 1);
        AttachRunDir sysop = attach_run_dir(AttachSide::sysop);
        EXPECT_EQ(sysop.refusal, AttachRefusal::none);
        EXPECT_EQ(sysop.owner, 65534u);
        EXPECT_EQ(attach_run_dir(AttachSide::door).refusal, AttachRefusal::not_own);
    }
    unsetenv("VEXRUNDIR");
}

// Doors of different stores or BBSes never want one name; a store keeps its
// name however its paths are spelt; the names read back from the directory.
TEST(AttachNames, OnePerStoreAndNodeReadBackFromTheDirectory) {
    ScratchDir tmp;
    for (const char* d : {"/books", "/music", "/bbs1", "/bbs2"})
        ASSERT_EQ(mkdir((tmp.path + d).c_str(), 0700), 0);
    write_file(tmp.path + "/books/CORVSTR.CNF", "");
    write_file(tmp.path + "/music/records.cnf", "");
    std::string books = attach_store_id(tmp.path + "/books/CORVSTR.CNF", tmp.path + "/bbs1");
    EXPECT_EQ(books.substr(0, 6), "books.");
    EXPECT_EQ(books.size(), 6u + 8u);
    EXPECT_EQ(attach_store_id(tmp.path + "/music/records.cnf", tmp.path + "/bbs1").substr(0, 8),
              "records.");
    EXPECT_EQ(attach_store_id(tmp.path + "/bbs1/../books/CORVSTR.CNF", tmp.path + "/bbs1/"), books)
        << "the same store, spelt otherwise";
    EXPECT_NE(attach_store_id(tmp.path + "/books/CORVSTR.CNF", tmp.path + "/bbs2"), books)
        << "the same store on another BBS";
    EXPECT_NE(attach_store_id(tmp.path + "/books/CORVSTR.CNF", ""), books);
    EXPECT_EQ(attach_store_id("/x/a b.c.cnf", "").substr(0, 6), "a_b_c.");
    EXPECT_EQ(attach_store_id("/x/" + std::string(40, 'l') + ".cnf", "").size(), 16u + 9u);

    for (const std::string& name : std::vector<std::string>{
             books + ".1.sock", books + ".12.noconsole", "zz.00000000.3.sock", "1.sock",
             "books.xyz.1.sock", books + ".x.sock", books + ".1.sockets", "README"})
        write_file(tmp.path + "/" + name, "");
    std::vector<AttachEntry> entries = attach_dir_entries(tmp.path);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, attach_socket_path(tmp.path, books, 1));
    EXPECT_FALSE(entries[0].marker);
    EXPECT_EQ(entries[1].path, attach_marker_path(tmp.path, books, 12));
    EXPECT_TRUE(entries[1].marker);
    EXPECT_EQ(entries[1].node, 12);
    EXPECT_EQ(entries[2].store, "zz.00000000");
    EXPECT_EQ(entries[2].node, 3);

    const std::string hex = books.substr(6);
    for (const std::string& name : {books, std::string("books"), std::string("BOOKS"), hex})
        EXPECT_TRUE(attach_store_named(books, name)) << name;
    for (const std::string& name : {std::string("book"), std::string(""), std::string("music")})
        EXPECT_FALSE(attach_store_named(books, name)) << name;
}

int key_sender_seen = 0;
void take_noting_sender(uint8_t ascii, uint8_t scan) {
    take(ascii, scan);
    key_sender_seen = attach_key_sender();
}

// The test's client, served while the door waits: it reads what comes and
// goes away once the shell says it waits.
int leaving_client = -1;
std::string seen_by_leaving;
void leave_when_waiting(short) {
    char buf[4096];
    ssize_t n = recv(leaving_client, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) seen_by_leaving.append(buf, size_t(n));
    if (seen_by_leaving.find("waiting") == std::string::npos) return;
    wait_unregister(leaving_client);
    close(leaving_client);
}

// A shell on the terminal of the client that pressed the key: only for a
// watching client that told its terminal, one at a time; the window that
// size, the client's typing reaching the program, the door's screen sent
// before the shell's start and the program's bytes after it, then the end.
// A client that goes during the run hangs the program up.
TEST_F(AttachDoor, AShellOnTheTerminalOfTheClientThatAsked) {
    ScratchDir dir;
    std::string script = write_script(dir.file("shell.sh"),
                                      "echo waiting\nread line\necho \"got $line\"\nstty size\n");
    ASSERT_TRUE(attach_offer(store, 3, describe, take_noting_sender));
    connect_client();
    ASSERT_TRUE(attach_send(client, attach_show_bytes() + attach_key_bytes(0, 0x3F)));
    client_takes();
    int id = key_sender_seen;
    EXPECT_GT(id, 0);
    EXPECT_EQ(attach_key_sender(), 0) << "only while a key is handed over";
    ProgramTerminal terminal;
    EXPECT_FALSE(attach_shell_open(id, terminal)) << "its terminal not told yet";
    ASSERT_TRUE(attach_send(client, attach_size_bytes(30, 100, "vt220")));
    client_takes();
    EXPECT_FALSE(attach_shell_open(id + 1, terminal)) << "no such client";
    ASSERT_TRUE(attach_shell_open(id, terminal));
    EXPECT_EQ(terminal.type, "vt220");
    ProgramTerminal second;
    EXPECT_FALSE(attach_shell_open(id, second)) << "one shell at a time";

    ASSERT_TRUE(attach_send(client, attach_typed_bytes("hello") + attach_key_bytes('\r', 0x1C)));
    screen_window_write("the door's last words");
    raw.clear();
    EXPECT_EQ(run_program(script, "", ProgramHandOver::own_terminal, &terminal), 0);
    attach_shell_close();
    client_takes();
    EXPECT_NE(view.shell_output.find("got hello\r\n30 100\r\n"), std::string::npos)
        << view.shell_output;
    EXPECT_TRUE(view.shell_ended);
    // What came before the shell's start holds the screen as it stood.
    std::string first = raw.substr(0, raw.find(attach_shell_bytes("")));
    Seen before = client_reads(first, {first.size()});
    EXPECT_EQ(model_row(before.model, 1), "the door's last words");
    EXPECT_FALSE(before.view.shell_running);
    // Afterwards the client asks for the screen and gets all of it.
    frames = 0;
    ASSERT_TRUE(attach_send(client, attach_show_bytes()));
    client_takes();
    EXPECT_EQ(frames, 25 * (2 + 160) + 3 + 1);

    // The client goes while the program waits for its typing.
    ASSERT_TRUE(attach_send(client, attach_size_bytes(25, 80, "vt100")));
    client_takes();
    ASSERT_TRUE(attach_shell_open(id, terminal));
    leaving_client = client;
    client = -1;
    seen_by_leaving.clear();
    wait_register({leaving_client, nullptr, leave_when_waiting});
    EXPECT_EQ(run_program(script, "", ProgramHandOver::own_terminal, &terminal), 0);
    attach_shell_close();
    EXPECT_EQ(attach_watchers(), 0);
    EXPECT_EQ(seen_by_leaving.find("got"), std::string::npos) << seen_by_leaving;
}

}  // namespace
