// sysop/attach_console.cpp - the sysop's console from another terminal: the
// door's offer (its store and node, caller, activity and minutes in the
// hello; keys taken as local keys; why it offers none, said once) and
// `corvstr --attach`, which lists the running doors of every store or draws
// one door's screen with the local renderer until Ctrl-] detaches.
#include "sysop/attach_console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/drop_bridge.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/attach.h"
#include "platform/attach_client.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "support/utilities.h"

// Serves both ends of the attach socket. On the door's side, offer_console_attach hands over two
// callbacks, one that fills the hello and one that takes received keys. On the other side,
// attach_main picks a socket and attach_to runs the main loop: door_bytes_ready feeds received
// bytes through attached_reader into attached_view and the global screen, and typed keys go back
// as messages. While the view reports a running shell, relay_shell takes over with a loop of its
// own. These functions share the static attached_ values and door_gone, so a process is attached
// to one door at a time.
constexpr int hello_timeout_ms = 2000;

// ---- the door's offer --------------------------------------------------------------

static int offered_node = 0;

static void describe_door(AttachHello& hello) {
    hello.node = offered_node;
    hello.caller = std::string(door.caller_name.view());
    hello.activity = door.activity;
    hello.minutes_left = minutes_left();
}

static void take_attached_key(uint8_t ascii, uint8_t scan) {
    console_push_key(ascii, scan, attach_key_sender());
}

// The store is its configuration file on this BBS: with a drop file the
// store keeps the BBS's files itself, beside its configuration.
void offer_console_attach() {
    offered_node = value_of(door.dat.node_text);
    if (offered_node <= 0) offered_node = 1;
    std::string bbs = drop_bridge_active() ? "" : host_path(door.system_dir.view());
    std::string store = attach_store_id(host_path(door.config_file.view()), bbs);
    if (attach_offer(store, offered_node, describe_door, take_attached_key)) return;
    std::string why = attach_refusal_text(attach_refusal());
    dos_out("No console for corvstr --attach: " + why + " (" + attach_refusal_path() + ")\r\n");
    make_log_entry("No sysop console: " + why, false);
}

// ---- corvstr --attach ------------------------------------------------------------------

static void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

struct RunningDoor {
    std::string path;
    std::string store;
    AttachHello hello;
};

// A door that runs without a console, known by its marker.
struct QuietDoor {
    std::string store;
    int node = 0;
    std::string reason;
};

// What the run directory holds: the doors that answer (after their peer was
// checked; an impostor is named as it is met) and those without a console.
struct RunDirLook {
    AttachRunDir dir;
    std::vector<RunningDoor> doors;
    std::vector<QuietDoor> quiet;
    int impostors = 0;
};

static void say_impostor(const std::string& path, const AttachPeer& peer) {
    say("Not attaching to " + path + ": someone else (uid " + std::to_string(peer.uid) +
        ") serves it.\n");
}

static bool ask_hello(const std::string& path, AttachHello& hello, int& impostors) {
    AttachPeer peer;
    int fd = attach_connect(path, &peer);
    if (peer.answer == AttachAnswer::impostor) {
        say_impostor(path, peer);
        ++impostors;
    }
    if (fd < 0) return false;
    AttachReader reader;
    AttachView view;
    ScreenModel unused;
    bool answered = attach_await_hello(fd, reader, view, unused, hello_timeout_ms);
    attach_close(fd);
    if (answered) hello = view.hello;
    return answered;
}

// In a run directory no door would use, nothing is connected to: its
// markers tell only which doors run without a console, and the directory
// says why.
static RunDirLook look_at_run_dir() {
    RunDirLook look;
    look.dir = attach_run_dir(AttachSide::sysop);
    bool trusted = look.dir.refusal == AttachRefusal::none;
    for (const AttachEntry& e : attach_dir_entries(look.dir.path)) {
        std::string reason;
        if (e.marker) {
            if (attach_marker_live(e.path, reason))
                look.quiet.push_back(
                    {e.store, e.node, trusted ? reason : attach_refusal_text(look.dir.refusal)});
            continue;
        }
        RunningDoor found{e.path, e.store, {}};
        if (trusted && ask_hello(e.path, found.hello, look.impostors)) look.doors.push_back(found);
    }
    return look;
}

static void tell_quiet(const std::vector<QuietDoor>& quiet) {
    for (const QuietDoor& q : quiet)
        say("Node " + std::to_string(q.node) + " of store " + q.store +
            " runs without a console: " + q.reason + ".\n");
}

// Why nothing can be attached to: no door at all, or none with a console.
static int tell_none(const RunDirLook& look, const std::string& which) {
    const AttachRunDir& dir = look.dir;
    if (dir.refusal == AttachRefusal::no_run_dir && look.quiet.empty()) {
        say("No door is running (no run directory " + dir.path + ").\n");
    } else if (dir.refusal != AttachRefusal::none) {
        say("No console is offered in " + dir.path + ": " + attach_refusal_text(dir.refusal) +
            ".\n");
    } else if (look.quiet.empty() && look.impostors == 0) {
        say("No door is running" + which + " (run directory " + dir.path + ").\n");
    }
    tell_quiet(look.quiet);
    return 1;
}

static int list_doors(const RunDirLook& look) {
    if (look.doors.empty()) return tell_none(look, "");
    int width = 5;
    for (const RunningDoor& d : look.doors) width = std::max(width, int(d.store.size()));
    char line[256];
    std::snprintf(line, sizeof line,
                  "%-*s  Node  Caller                          Activity  Minutes left\n", width,
                  "Store");
    say(line);
    for (const RunningDoor& d : look.doors) {
        std::snprintf(line, sizeof line, "%-*s  %4d  %-30.30s  %c         %d\n", width,
                      d.store.c_str(), d.hello.node, d.hello.caller.c_str(), d.hello.activity,
                      d.hello.minutes_left);
        say(line);
    }
    tell_quiet(look.quiet);
    return 0;
}

static int attached_fd = -1;
static AttachReader attached_reader;
static AttachView attached_view;
static bool door_gone;

// This terminal's size and type, which tell the door it can take a shell.
static bool send_size() {
    int rows = screen_rows, columns = screen_columns;
    attach_terminal_size(rows, columns);
    const char* term = std::getenv("TERM");
    return attach_send(attached_fd, attach_size_bytes(rows, columns, term ? term : ""));
}

// The door's shell on this terminal: the drawing put aside (the door's last
// words left above the shell), the terminal raw, the shell's bytes written
// as they come and every byte typed sent, a new size told, until the shell
// ends, the door goes or the detach key is pressed. False: detached.
static bool relay_shell() {
    terminal_suspend();
    terminal_print_rows(screen.cursor_row - 1);
    attach_relay_begin();
    bool detached = false;
    door_gone = door_gone || !send_size();
    while (!door_gone && !detached) {
        write_all(1, attached_view.shell_output.data(), attached_view.shell_output.size());
        attached_view.shell_output.clear();
        if (attached_view.shell_ended) break;
        if (attach_relay_resized()) door_gone = !send_size();
        std::string typed;
        bool door_ready = false;
        detached = !attach_relay_wait(attached_fd, 1000, typed, door_ready);
        if (door_ready && !attach_receive(attached_fd, attached_reader, attached_view, screen))
            door_gone = true;
        if (typed.empty()) continue;
        size_t stop = typed.find(char(detach_key));
        detached = detached || stop != std::string::npos;
        if (!attach_send(attached_fd, attach_typed_bytes(std::string_view(typed).substr(0, stop))))
            door_gone = true;
    }
    write_all(1, attached_view.shell_output.data(), attached_view.shell_output.size());
    attached_view.shell_output.clear();
    attached_view.shell_ended = false;
    attach_relay_end();
    terminal_resume();
    if (!door_gone && !detached) door_gone = !attach_send(attached_fd, attach_show_bytes());
    return !detached;
}

// Draws the door's screen and sends every key but the detach key, until the
// sysop detaches, the terminal goes or the door ends.
static int attach_to(const std::string& path) {
    AttachPeer peer;
    attached_fd = attach_connect(path, &peer);
    attached_reader = AttachReader();
    attached_view = AttachView();
    door_gone = false;
    if (peer.answer == AttachAnswer::impostor) {
        say_impostor(path, peer);
        return 1;
    }
    if (attached_fd < 0 || !attach_await_hello(attached_fd, attached_reader, attached_view, screen,
                                               hello_timeout_ms)) {
        attach_close(attached_fd);
        say("No door answers on " + path + ".\n");
        return 1;
    }
    int node = attached_view.hello.node;
    screen_reset();
    if (!terminal_open()) {
        attach_close(attached_fd);
        say("corvstr --attach needs a terminal.\n");
        return 2;
    }
    attach_follow(attached_fd, attached_reader, attached_view, screen, door_gone);
    door_gone = !attach_send(attached_fd, attach_show_bytes()) || !send_size();
    bool detached = false;
    while (!door_gone && !detached) {
        wait_for_events(1000);
        if (attached_view.shell_running) {
            detached = !relay_shell();
            continue;
        }
        attached_view.shell_ended = false;  // of a shell that never got going
        if (attached_view.frame_done) {
            attached_view.frame_done = false;
            terminal_refresh();
        }
        uint8_t ascii, scan;
        while (!detached && !door_gone && terminal_read_key(ascii, scan)) {
            if (ascii == detach_key) {
                detached = true;
            } else {
                door_gone = !attach_send(attached_fd, attach_key_bytes(ascii, scan));
            }
        }
        if (!terminal_has_keyboard()) detached = true;
    }
    attach_unfollow();
    attach_close(attached_fd);
    attached_fd = -1;
    // A detach leaves the terminal clean; a door that ended leaves its last
    // screen, as a local door does.
    if (detached) screen_reset();
    terminal_close();
    if (detached)
        say("Detached from node " + std::to_string(node) + "; the door runs on.\n");
    else
        say("The door on node " + std::to_string(node) + " has ended.\n");
    return 0;
}

static int usage() {
    say("Usage: corvstr --attach [NODE]        attach to the door on NODE, or to the one door "
        "running\n"
        "       corvstr --attach STORE:NODE  the door on NODE of that store (as --list names "
        "it)\n"
        "       corvstr --attach --list      list the running doors of every store\n"
        "Ctrl-] detaches; the door runs on.\n");
    return 2;
}

static bool all_digits(const std::string& s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("0123456789") == std::string::npos;
}

// NODE or STORE:NODE among the doors that answer.
static int attach_to_node(const RunDirLook& look, const std::string& store, int node) {
    std::vector<const RunningDoor*> found;
    for (const RunningDoor& d : look.doors) {
        if (d.hello.node == node && (store.empty() || attach_store_named(d.store, store)))
            found.push_back(&d);
    }
    if (found.size() == 1) return attach_to(found[0]->path);
    std::string which = " on node " + std::to_string(node) + (store.empty() ? "" : " of " + store);
    if (found.empty()) {
        RunDirLook matching = look;
        matching.quiet.clear();
        for (const QuietDoor& q : look.quiet) {
            if (q.node == node && (store.empty() || attach_store_named(q.store, store)))
                matching.quiet.push_back(q);
        }
        return tell_none(matching, which);
    }
    say("More than one store runs a door" + which + "; name one as STORE:" + std::to_string(node) +
        ":\n");
    RunDirLook these = look;
    these.doors.clear();
    these.quiet.clear();
    for (const RunningDoor* d : found) these.doors.push_back(*d);
    list_doors(these);
    return 1;
}

int attach_main(int argc, char** argv) {
    bool list = false;
    std::string target;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--list")
            list = true;
        else if (target.empty() && !arg.empty() && arg[0] != '-')
            target = arg;
        else
            return usage();
    }
    if (list && !target.empty()) return usage();
    if (target.find('/') != std::string::npos) return attach_to(target);
    std::string store, node = target;
    if (size_t colon = target.rfind(':'); colon != std::string::npos) {
        store = target.substr(0, colon);
        node = target.substr(colon + 1);
        if (store.empty()) return usage();
    }
    if (!target.empty() && !all_digits(node)) return usage();
    RunDirLook look = look_at_run_dir();
    if (!target.empty()) return attach_to_node(look, store, std::atoi(node.c_str()));
    if (!list && look.doors.size() == 1) return attach_to(look.doors[0].path);
    return list_doors(look);
}
