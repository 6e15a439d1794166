// callerio/console.cpp - the sysop's screen and keyboard: console_out and
// dos_out on the screen model, the key reader with its pending extended key,
// the terminal brought up to date whenever the door waits.
// Owns pending_extended_key and the keys pushed by tests.
#include "callerio/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/line.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"

uint8_t pending_extended_key;

struct PushedKey {
    uint8_t ascii, scan;
};

constexpr int pushed_capacity = 64;
static PushedKey pushed[pushed_capacity];
static int pushed_first, pushed_count;

static std::string screen_dump_file;  // VEXSCREENDUMP: the model written before each wait

void console_push_key(uint8_t ascii, uint8_t scan) {
    if (pushed_count == pushed_capacity) return;
    pushed[(pushed_first + pushed_count) % pushed_capacity] = {ascii, scan};
    ++pushed_count;
}

void console_clear_keys() {
    pushed_count = 0;
    pending_extended_key = 0;
}

// Written beside the file and renamed over it, so a reader never sees half a
// dump; an unchanged screen is not written again.
static void write_screen_dump() {
    static std::string last_written;
    std::string dump = screen_dump();
    if (dump == last_written) return;
    std::string part = screen_dump_file + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    if (!f) return;
    bool written = std::fwrite(dump.data(), 1, dump.size(), f) == dump.size();
    if (std::fclose(f) == 0 && written &&
        std::rename(part.c_str(), screen_dump_file.c_str()) == 0) {
        last_written = dump;
    }
}

// Keys (and a resize) are taken in before the terminal is drawn.
static void before_block() {
    if (terminal_active()) {
        terminal_key_waiting();
        terminal_refresh();
    }
    if (!screen_dump_file.empty()) write_screen_dump();
}

void install_console() {
    const char* dump = std::getenv("VEXSCREENDUMP");
    screen_dump_file = dump ? dump : "";
    wait_set_before_block(before_block);
    terminal_open();
}

void console_out(std::string_view text) {
    screen_window_write(text);
    if (terminal_active()) terminal_maybe_refresh();
}

// Without a terminal the bytes go to descriptor 1 in one write, as DOS did
// with redirected output, unless that descriptor is the caller's line.
static void write_stdout(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

void dos_out(std::string_view text) {
    screen_ansi_write(text);
    if (terminal_active()) {
        terminal_maybe_refresh();
    } else if (!text.empty() && !line_uses_stdout()) {
        write_stdout(text);
    }
}

static bool take_key(PushedKey& key) {
    if (pushed_count > 0) {
        key = pushed[pushed_first];
        pushed_first = (pushed_first + 1) % pushed_capacity;
        --pushed_count;
        return true;
    }
    return terminal_active() && terminal_read_key(key.ascii, key.scan);
}

bool key_waiting() {
    return pending_extended_key != 0 || pushed_count > 0 ||
           (terminal_active() && terminal_key_waiting());
}

// Waits for a key while the terminal can give one; with no keyboard at all
// (no terminal, no pushed keys) it gives 0 with nothing pending at once.
uint8_t read_key() {
    if (pending_extended_key != 0) {
        uint8_t scan = pending_extended_key;
        pending_extended_key = 0;
        return scan;
    }
    PushedKey key{};
    while (!take_key(key)) {
        if (!terminal_active() || !terminal_has_keyboard()) return 0;
        wait_for_events(1000);
    }
    if (key.ascii == 0) pending_extended_key = key.scan;
    return key.ascii;
}

int cursor_column() {
    return screen.cursor_col;
}
int cursor_row() {
    return screen.cursor_row;
}
void set_cursor(int column, int row) {
    screen_set_cursor(column, row);
}
void full_window() {
    screen_set_window_bottom(screen_rows);
}
void set_window_bottom(int n) {
    screen_set_window_bottom(n);
}

void clear_console() {
    screen_clear_all(screen.console_attribute);
    screen_set_cursor(1, 1);
}

void clear_to_line_end() {
    screen_clear_to_line_end(screen.console_attribute);
}
void scroll_window() {
    screen_scroll_window();
}
void attr_bright() {
    screen.console_attribute = 0x0F;
}
void attr_reverse() {
    screen.console_attribute = 0x70;
}
void attr_blink() {
    screen.console_attribute = 0xF0;
}
