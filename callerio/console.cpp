// callerio/console.cpp - the sysop's screen and keyboard: console_out and
// dos_out on the screen model, the key reader with its pending extended key,
// the terminal brought up to date whenever the door waits.
// Owns pending_extended_key and the keys pushed by tests.
#include "callerio/console.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/logs.h"
#include "platform/attach.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/local_out.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "platform/terminal.h"
#include "platform/wait.h"
#include "support/short_copy.h"

uint8_t pending_extended_key;

struct PushedKey {
    uint8_t ascii, scan;
    int source;
};

constexpr int pushed_capacity = 64;
static PushedKey pushed[pushed_capacity];
static int pushed_first, pushed_count;
static int last_key_source;

static std::string screen_dump_file;  // VEXSCREENDUMP: the model written before each wait
static int stdout_is_line = -1;       // descriptor 1 is the line: -1 not looked at yet

void console_push_key(uint8_t ascii, uint8_t scan, int source) {
    if (pushed_count == pushed_capacity) return;
    pushed[(pushed_first + pushed_count) % pushed_capacity] = {ascii, scan, source};
    ++pushed_count;
}

void console_clear_keys() {
    pushed_count = 0;
    pending_extended_key = 0;
    last_key_source = 0;
}

int console_key_source() {
    return last_key_source;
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

// A local screen that stopped taking output is noted in the caller log once
// per spell (the door goes on without it meanwhile).
static void log_local_spell() {
    switch (local_out_take_spell()) {
        case LocalSpell::none:
            break;
        case LocalSpell::terminal:
            make_log_entry("Local screen took no output: redrawn when it does", false);
            break;
        case LocalSpell::copy:
            make_log_entry("Standard output took no local copy: dropped meanwhile", false);
            break;
    }
}

// Keys (and a resize) are taken in before the terminal is drawn; the local
// copy held for descriptor 1 is written, and attached consoles are sent what
// changed, before the door sleeps.
static void before_block() {
    console_flush();
    attach_refresh();
    if (terminal_active()) {
        terminal_key_waiting();
        terminal_refresh();
    }
    log_local_spell();
    if (!screen_dump_file.empty()) write_screen_dump();
}

// What the door held for descriptor 1 is written before an outside program
// writes there itself.
static void flush_before_program(ProgramHandOver) {
    console_flush();
}

void install_console() {
    static bool program_hook_set = false;
    if (!program_hook_set) {
        program_on_run(flush_before_program, nullptr);
        program_hook_set = true;
    }
    const char* dump = std::getenv("VEXSCREENDUMP");
    screen_dump_file = dump ? dump : "";
    wait_set_before_block(before_block);
    stdout_is_line = -1;
    local_out_reset();
    terminal_open();
}

void console_out(std::string_view text) {
    screen_window_write(text);
    attach_maybe_refresh();
    if (terminal_active()) terminal_maybe_refresh();
}

// Without a terminal the bytes go to descriptor 1, as DOS did with
// redirected output, unless that descriptor is the caller's line. They are
// collected and written up to 64 KiB at a time (same bytes, same order): before
// the door blocks, before an outside program runs, at exit, or when full. A
// descriptor that takes nothing for about a second does not hold the door:
// the copy is dropped until it takes output again.
static char local_copy[local_copy_capacity];
static size_t local_copy_used;

void console_flush() {
    size_t n = local_copy_used;
    local_copy_used = 0;
    if (n > 0) local_out_copy(local_copy, n);
}

// Whether descriptor 1 is the caller's line. An open line knows it; before
// the line opens and after it closes the named devices are looked at once
// (at install and at each change of the line) rather than on every write.
static bool local_copy_blocked() {
    static bool line_was_open = false;
    bool open = line_is_open();
    if (open) {
        line_was_open = true;
        return line_uses_stdout();
    }
    if (stdout_is_line < 0 || line_was_open) {
        line_was_open = false;
        stdout_is_line = line_uses_stdout() ? 1 : 0;
    }
    return stdout_is_line == 1;
}

void dos_out(std::string_view text, std::string_view off_terminal) {
    screen_ansi_write(text);
    attach_maybe_refresh();
    if (terminal_active()) {
        console_flush();  // what was held while no terminal was up
        terminal_maybe_refresh();
        return;
    }
    text = off_terminal;
    if (text.empty()) return;
    if (local_copy_blocked()) {
        local_copy_used = 0;  // nothing meant for the local screen reaches the caller
        return;
    }
    if (text.size() > local_copy_capacity - local_copy_used) console_flush();
    if (text.size() >= local_copy_capacity) {
        local_out_copy(text.data(), text.size());
        return;
    }
    static bool hooks_set = false;
    if (!hooks_set) {
        // Held bytes reach descriptor 1 at exit and before a fork, never twice.
        process_on_exit(console_flush);
        pthread_atfork(console_flush, nullptr, nullptr);
        hooks_set = true;
    }
    if (text.size() <= 255)
        copy_short(local_copy + local_copy_used, text.data(), text.size());
    else
        std::memcpy(local_copy + local_copy_used, text.data(), text.size());
    local_copy_used += text.size();
}

static bool take_key(PushedKey& key) {
    if (pushed_count > 0) {
        key = pushed[pushed_first];
        pushed_first = (pushed_first + 1) % pushed_capacity;
        --pushed_count;
        return true;
    }
    key.source = 0;
    return terminal_active() && terminal_read_key(key.ascii, key.scan);
}

// Keys of an attached sysop count as typed here.
bool key_waiting() {
    attach_poll_keys();
    return pending_extended_key != 0 || pushed_count > 0 ||
           (terminal_active() && terminal_key_waiting());
}

bool key_waiting_in_output() {
    attach_poll_keys();
    if (pending_extended_key != 0 || pushed_count > 0) return true;
    if (!terminal_active()) return false;
    static int64_t last_look_ms = -1;
    int64_t now = clock_monotonic_ms();
    if (now == last_look_ms) return false;
    last_look_ms = now;
    return terminal_key_waiting();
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
    last_key_source = key.source;
    return key.ascii;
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
