// sysop/attach_console.cpp - the sysop's console from another terminal: the
// door's offer (its node, caller, activity and minutes in the hello; keys
// taken as local keys) and `corvstr --attach`, which lists the running doors
// or draws one door's screen with the local renderer until Ctrl-] detaches.
#include "sysop/attach_console.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "platform/attach.h"
#include "platform/attach_client.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "support/utilities.h"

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

void offer_console_attach() {
    offered_node = value_of(door.dat.node_text);
    if (offered_node <= 0) offered_node = 1;
    attach_offer(offered_node, describe_door, take_attached_key);
}

// ---- corvstr --attach ------------------------------------------------------------------

struct RunningDoor {
    std::string path;
    AttachHello hello;
};

static void say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

static bool ask_hello(const std::string& path, AttachHello& hello) {
    int fd = attach_connect(path);
    if (fd < 0) return false;
    AttachReader reader;
    AttachView view;
    ScreenModel unused;
    bool answered = attach_await_hello(fd, reader, view, unused, hello_timeout_ms);
    close(fd);
    if (answered) hello = view.hello;
    return answered;
}

// Every socket of the run directory whose door answers, by node.
static std::vector<RunningDoor> running_doors(const std::string& dir) {
    std::vector<RunningDoor> found;
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        size_t digits = name.find_first_not_of("0123456789");
        if (digits == 0 || digits == std::string::npos || name.substr(digits) != ".sock") continue;
        RunningDoor door_found{dir + "/" + name, {}};
        if (ask_hello(door_found.path, door_found.hello)) found.push_back(door_found);
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const RunningDoor& a, const RunningDoor& b) {
        return a.hello.node < b.hello.node;
    });
    return found;
}

static int list_doors(const std::string& dir, const std::vector<RunningDoor>& doors) {
    if (doors.empty()) {
        say("No door is running" + (dir.empty() ? "." : " (run directory " + dir + ").") + "\n");
        return 1;
    }
    say("Node  Caller                          Activity  Minutes left\n");
    for (const RunningDoor& d : doors) {
        char line[128];
        std::snprintf(line, sizeof line, "%4d  %-30.30s  %c         %d\n", d.hello.node,
                      d.hello.caller.c_str(), d.hello.activity, d.hello.minutes_left);
        say(line);
    }
    return 0;
}

static int attached_fd = -1;
static AttachReader attached_reader;
static AttachView attached_view;
static bool door_gone;

static void door_bytes_ready(short) {
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = recv(attached_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0 ||
            !attach_client_reads(attached_reader, buf, size_t(n), attached_view, screen)) {
            door_gone = true;
            return;
        }
    }
}

static short door_bytes_wanted() {
    return door_gone ? 0 : POLLIN;
}

// This terminal's size and type, which tell the door it can take a shell.
static bool send_size() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) {
        ws.ws_row = screen_rows;
        ws.ws_col = screen_columns;
    }
    const char* term = std::getenv("TERM");
    return attach_send(attached_fd, attach_size_bytes(ws.ws_row, ws.ws_col, term ? term : ""));
}

static volatile sig_atomic_t resized;
static void note_resize(int) {
    resized = 1;
}

// The door's shell on this terminal: the drawing put aside (the door's last
// words left above the shell), the terminal raw, the shell's bytes written
// as they come and every byte typed sent, a new size told, until the shell
// ends, the door goes or the detach key is pressed. False: detached.
static bool relay_shell() {
    terminal_suspend();
    terminal_print_rows(screen.cursor_row - 1);
    termios saved{};
    bool raw = tcgetattr(0, &saved) == 0;
    if (raw) {
        termios mode = saved;
        cfmakeraw(&mode);
        tcsetattr(0, TCSANOW, &mode);
    }
    struct sigaction on_resize {
    }, before{};
    on_resize.sa_handler = note_resize;
    sigemptyset(&on_resize.sa_mask);
    sigaction(SIGWINCH, &on_resize, &before);
    resized = 0;
    bool detached = false;
    door_gone = door_gone || !send_size();
    while (!door_gone && !detached) {
        write_all(1, attached_view.shell_output.data(), attached_view.shell_output.size());
        attached_view.shell_output.clear();
        if (attached_view.shell_ended) break;
        if (resized) {
            resized = 0;
            door_gone = !send_size();
        }
        pollfd fds[2] = {{attached_fd, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, 1000) <= 0) continue;
        if (fds[0].revents) door_bytes_ready(fds[0].revents);
        if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) detached = true;
        if (!(fds[1].revents & POLLIN)) continue;
        char typed[512];
        ssize_t n = read(0, typed, sizeof typed);
        if (n <= 0) {
            detached = n == 0 || (errno != EINTR && errno != EAGAIN);
            continue;
        }
        std::string_view keys(typed, size_t(n));
        size_t stop = keys.find(char(detach_key));
        detached = stop != std::string_view::npos;
        if (!attach_send(attached_fd, attach_typed_bytes(keys.substr(0, stop)))) door_gone = true;
    }
    write_all(1, attached_view.shell_output.data(), attached_view.shell_output.size());
    attached_view.shell_output.clear();
    attached_view.shell_ended = false;
    sigaction(SIGWINCH, &before, nullptr);
    if (raw) tcsetattr(0, TCSANOW, &saved);
    terminal_resume();
    if (!door_gone && !detached) door_gone = !attach_send(attached_fd, attach_show_bytes());
    return !detached;
}

// Draws the door's screen and sends every key but the detach key, until the
// sysop detaches, the terminal goes or the door ends.
static int attach_to(const std::string& path) {
    attached_fd = attach_connect(path);
    attached_reader = AttachReader();
    attached_view = AttachView();
    door_gone = false;
    if (attached_fd < 0 || !attach_await_hello(attached_fd, attached_reader, attached_view, screen,
                                               hello_timeout_ms)) {
        say("No door answers on " + path + ".\n");
        return 1;
    }
    int node = attached_view.hello.node;
    screen_reset();
    if (!terminal_open()) {
        say("corvstr --attach needs a terminal.\n");
        return 2;
    }
    wait_register({attached_fd, door_bytes_wanted, door_bytes_ready});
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
    wait_unregister(attached_fd);
    close(attached_fd);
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
    say("Usage: corvstr --attach [NODE]    attach to the door on NODE, or to the one door "
        "running\n"
        "       corvstr --attach --list    list the running doors\n"
        "Ctrl-] detaches; the door runs on.\n");
    return 2;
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
    std::string dir = attach_run_dir(false);
    if (target.find('/') != std::string::npos) return attach_to(target);
    if (!target.empty()) {
        if (target.find_first_not_of("0123456789") != std::string::npos) return usage();
        if (dir.empty()) {
            say("No door is running.\n");
            return 1;
        }
        return attach_to(attach_socket_path(dir, std::atoi(target.c_str())));
    }
    std::vector<RunningDoor> doors = running_doors(dir);
    if (!list && doors.size() == 1) return attach_to(doors[0].path);
    return list_doors(dir, doors);
}
