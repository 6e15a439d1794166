// tests/helpers/host_caller/console.cpp - the doors' consoles as the caller
// sees them in the run directory (each door's socket named by its store and
// node), read as `corvstr --attach` reads them, and the door's screen
// compared with the caller's.
#include <poll.h>

#include <sstream>

#include "tests/helpers/host_caller/caller.h"

// Finds the doors' sockets through the run directory, holds a connection to one in a Console, and
// sets that door's screen against the caller's. Console::open has to succeed before read_for or
// drain, which feed what the door sends into the model. compare_screens then works on two finished
// models and reads nothing itself, so its answer is only as fresh as the last read.
std::vector<AttachEntry> running_doors() {
    std::vector<AttachEntry> doors;
    for (const AttachEntry& e : attach_dir_entries(settings.run_dir))
        if (!e.marker) doors.push_back(e);
    return doors;
}

std::string doors_without_console() {
    std::string why;
    for (const AttachEntry& e : attach_dir_entries(settings.run_dir)) {
        std::string reason;
        if (e.marker && attach_marker_live(e.path, reason))
            why += "; node " + std::to_string(e.node) + " of " + e.store +
                   " runs without a console: " + reason;
    }
    return why;
}

// Probes by connecting and hanging up at once; a connect that fails for whatever reason counts as
// gone.
bool console_gone(const std::string& socket_path) {
    int fd = attach_connect(socket_path);
    if (fd < 0) return true;
    attach_close(fd);
    return false;
}

// The source gives up its descriptor, or its destructor would close the connection the new object
// now uses.
Console::Console(Console&& o) noexcept
    : fd(o.fd), door(o.door), reader(o.reader), view(o.view), model(o.model) {
    o.fd = -1;
}

Console::~Console() {
    if (fd >= 0) attach_close(fd);
}

bool Console::open(const AttachEntry& entry, int timeout_ms) {
    door = entry;
    fd = attach_connect(entry.path);
    if (fd < 0) return false;
    // The hello is awaited before the show request goes out. On failure fd returns to -1 so the
    // destructor does not close it a second time.
    if (!attach_await_hello(fd, reader, view, model, timeout_ms) ||
        !attach_send(fd, attach_show_bytes())) {
        attach_close(fd);
        fd = -1;
        return false;
    }
    return true;
}

bool Console::read_for(int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    // True means only that the door is not known to have gone: a timeout or a failed poll gives it
    // too.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    return attach_receive(fd, reader, view, model);
}

bool Console::drain() {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return true;
        if (!attach_receive(fd, reader, view, model)) return false;
    }
}

namespace {

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(uint8_t(a[i])) != std::toupper(uint8_t(b[i]))) return false;
    return true;
}

}  // namespace

bool console_is_callers(const Console& c) {
    return settings.name.empty() || same_name(c.view.hello.caller, settings.name);
}

Difference compare_screens(const ScreenModel& door, const ScreenModel& caller) {
    Difference d;
    // Rows 24 and 25 of the door's screen are the sysop's status line.
    d.rows = door.window_bottom < 23 ? door.window_bottom : 23;
    // With the door's cursor on row 21 and the caller's on 23, the offset is 2 and door row 1 is
    // held against caller row 3. A 23-row window fits up to offset 2, since 23 + 2 = 25.
    d.offset = caller.cursor_row - door.cursor_row;
    if (d.offset < 0 || d.rows + d.offset > screen_rows || caller.cursor_col != door.cursor_col) {
        d.cells = -1;
        return d;
    }
    d.cells = 0;
    for (int r = 0; r < d.rows; ++r) {
        for (int c = 0; c < screen_columns; ++c) {
            const ScreenCell& a = door.cells[r][c];
            const ScreenCell& b = caller.cells[r + d.offset][c];
            // A blank in both screens counts as equal whatever its colours.
            if (a.ch != b.ch || (a.attr != b.attr && a.ch != ' ')) ++d.cells;
        }
    }
    return d;
}

std::string difference_text(const ScreenModel& door, const ScreenModel& caller) {
    std::ostringstream s;
    s << "door's screen:\n"
      << screen_picture(door) << "cursor " << door.cursor_col << "," << door.cursor_row
      << " window " << door.window_bottom << "\ncaller's screen:\n"
      << screen_picture(caller) << "cursor " << caller.cursor_col << "," << caller.cursor_row
      << "\n";
    return s.str();
}
