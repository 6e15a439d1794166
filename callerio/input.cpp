// callerio/input.cpp - the one key wait of the door, line editing with echo,
// command lines taken apart word by word, and the standard prompts.
// Owns cmdline, par, parn, key_from_caller and last_warned_minutes.
#include "callerio/input.h"

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/line.h"
#include "support/dos_file.h"
#include "support/utilities.h"
#include "sysop/chat.h"
#include "sysop/sysop_keys.h"

// Turns keystrokes from the caller, the sysop or an input file into edited lines, and lines into
// words. wait_key yields one byte at a time, line_input edits a text with it, read_cmdline stores
// the upper-cased result in cmdline, and get_nextpar moves words from there into par and parn.
// These are shared, so a prompt shown while a command line is half used overwrites them unless
// they are saved first, as more_check does. A lost caller shows as key_gone or door.logged_off,
// which the loops test to get out.
Text<255> cmdline;
Text<255> par;
int16_t parn = 0;
bool key_from_caller = false;
int16_t last_warned_minutes = 99;

// more_check prompts only once line_counter passes the page length, so starting this far below
// zero holds the prompt off.
constexpr int32_t nonstop_counter = -30000;

// The next character of the sysop's input file, or -1 once it has ended (the
// file is then closed). A failed read stops the door as a run-time error.
static int next_input_file_key() {
    input_file.io_result = 0;
    if (!text_eof(input_file)) {
        int c = text_read_char(input_file);
        if (c >= 0) return c;
    }
    text_check(input_file);
    text_close(input_file);
    input_file_active = false;
    return -1;
}

// With the BIOS service echoing received bytes on the local screen itself,
// that echo is taken back so the sysop sees only the door's own copy.
static void undo_service_echo(uint8_t k) {
    // An echoed printable moved the cursor right, so it is backed over and blanked; an echoed
    // backspace moved it left, and the space moves it back.
    if (k >= 32)
        dos_out("\b \b");
    else if (k == 8)
        dos_out(" ");
}

static bool is_bell_second(int32_t s) {
    return s == 2 || s == 30 || s == 55 || s == 58;
}

// The waiting part of wait_key: one turn looks at every source once and
// blocks in give_up_time only when nothing was there and no new second began.
static uint8_t wait_for_a_key() {
    // Keys that came together are answered together: the echoes go out
    // when the door waits for a key that is not there yet.
    if (door.local_connect || receive_queued() == 0) flush_output();
    set_xoff_char(255);
    int32_t start = seconds_now();
    int32_t last = 0;
    for (;;) {
        check_time_limit();
        if (door.logged_off) return key_gone;

        // The local keyboard is looked at before the line, so the sysop's keys go first.
        if (key_waiting()) {
            key_from_caller = false;
            uint8_t k = read_key();
            // A 0 means an extended key whose scan code is still pending in the console.
            if (k == 0) {
                handle_sysop_key();
                return key_sysop_done;
            }
            // A local key with the value of key_gone would look like a lost caller, so it becomes
            // a code line_input ignores.
            return k == key_gone ? key_sysop_done : k;
        }

        if (door.local_connect && line_hangup_signalled) {
            check_carrier();
            if (door.logged_off) return key_gone;
        }
        if (!door.local_connect) {
            key_from_caller = true;
            // A missing carrier ends the wait only if it is still missing after check_carrier.
            if (!carrier_present()) {
                check_carrier();
                if (!carrier_present()) return key_gone;
            }
            if (char_received()) {
                uint8_t k = read_received();
                // A received byte equal to key_gone is dropped, since returning it would end the
                // caller's input.
                if (k != key_gone) {
                    if (!door.mirror_locally) undo_service_echo(k);
                    return k;
                }
            }
        }

        int32_t elapsed = seconds_now() - start;
        int32_t secs = elapsed;
        // A clock that jumps back or far ahead restarts the idle count, which stays within 0 to
        // 9999 seconds.
        if (elapsed < 0 || elapsed > 9999) {
            secs = 0;
            start = seconds_now();
        }
        // The door sleeps only within an unchanged second; the checks below run once when the
        // second changes.
        if (secs == last) {
            give_up_time();
        } else {
            int16_t timeout = door.dat.keyboard_timeout_minutes;
            if (timeout > 0 && secs / 60 >= timeout) {
                keyboard_timeout();
                return key_gone;
            }
            if (is_bell_second(secs % 60)) {
                show_status_line(0);
                // Total seconds are compared here, so seconds 2 and 30 only redraw the status
                // line, while 55, 58, 62 and 90 ring too.
                if (secs >= 55) {
                    if (chat_active) {
                        // During chat the idle count starts over instead of ringing.
                        start = seconds_now();
                    } else {
                        set_activity('0');
                        ring_bell();
                    }
                }
            }
        }
        last = secs;
    }
}

uint8_t wait_key() {
    // The wait may change the activity code, so it is put back whichever source gave the key.
    char remembered = door.activity;
    uint8_t result;
    // Typed-ahead bytes come first and leave key_from_caller as it was.
    if (!type_ahead.empty()) {
        result = type_ahead.byte(0);
        type_ahead.erase_front(1);
    } else {
        int c = input_file_active ? next_input_file_key() : -1;
        if (c >= 0) {
            key_from_caller = false;
            result = uint8_t(c);
        } else {
            result = wait_for_a_key();
        }
    }
    set_activity(remembered);
    return result;
}

static void rub_out() {
    disp("\b \b");
}

// Codes that only a host allowing every character lets into a line.
static bool refused_char(uint8_t c) {
    // The gaps, 169 to 223, 247 to 250 and 255, are accepted on every host.
    return (c >= 128 && c <= 168) || (c >= 224 && c <= 246) || (c >= 251 && c <= 254);
}

static void add_char(Text<255>& text, int maximum, bool echo, uint8_t c) {
    if (!door.dat.allow_all_chars && refused_char(c)) return;
    if (text.length() >= maximum) {
        disp("\a\x18\b \b");
        return;
    }
    if (cursor_column() >= 80) newline();
    text.push_back(char(c));
    disp_char(echo ? char(c) : '.');
}

static void check_disconnect_warning() {
    int16_t m = minutes_left();
    // Each new minute count is handled once: a warning at 4 is not repeated until the count
    // changes.
    if (m == last_warned_minutes || door.call_mode != '-') return;
    last_warned_minutes = m;
    if (m < 5) {
        newline();
        warn_disconnect(m);
        ring_bell();
    }
}

// Text already in `text` is shown and can be edited. Only CR or a logoff ends the loop, and no
// newline is sent after the entry. If the caller is lost, `text` becomes the single character
// key_gone.
void line_input(Text<255>& text, int maximum, bool echo) {
    if (maximum < 1) maximum = 1;
    if (maximum > 255) maximum = 255;
    color_default();
    // A counter this high, such as the 2000 left by a No at "More:", means output was stopped, so
    // keys typed ahead for it are dropped.
    if (line_counter > 1000) type_ahead.clear();
    line_counter = 1;
    disp(text);
    uint8_t k;
    do {
        k = wait_key();
        switch (k) {
            case 13:
            // LF is ignored, so a CR LF pair does not end two lines.
            case 10:
            case key_sysop_done:
                break;
            case 27:
                while (!text.empty()) {
                    text.erase_back();
                    rub_out();
                }
                break;
            case 9:
                // A tab gives at least one space, then fills to a multiple of 8: length 5 becomes
                // 8, and 8 becomes 16, unless the maximum comes first.
                do add_char(text, maximum, echo, ' ');
                while (text.length() < maximum && text.length() % 8 != 0);
                break;
            case 8:
            case 127:
                if (!text.empty()) {
                    text.erase_back();
                    rub_out();
                }
                break;
            case 11:
                abort_output();
                break;
            case key_gone:
                check_carrier();
                text = char_text(char(key_gone));
                return;
            default:
                if (k >= 32)
                    add_char(text, maximum, echo, k);
                else
                    disp("\x18\x18\x18\b\b\b   \b\b\b");
                break;
        }
    } while (k != 13 && !door.logged_off);
    check_disconnect_warning();
}

void get_input(Text<255>& text, int maximum) {
    text.clear();
    line_input(text, maximum, true);
}

void read_cmdline(int width) {
    cmdline.clear();
    get_input(cmdline, 255);
    upper_case(cmdline);
    // A positive width is that of the prompt, wiped together with the answer; this comes before
    // the suffix is cut, while the length still matches what was typed.
    if (width <= 0)
        newline();
    else
        erase_line(width + cmdline.length());
    int p = cmdline.find(" NS");
    if (p < 0) p = cmdline.find(";NS");
    // The suffix counts only where it ends the line.
    if (p >= 0 && cmdline.length() == p + 3) {
        cmdline.cut(p);
        // Set after the entry because line_input puts the counter at 1. "R 5 NS" leaves "R 5".
        line_counter = int16_t(nonstop_counter);
    }
}

void get_cmdline() {
    read_cmdline(0);
}

static bool ends_word(uint8_t c) {
    return c <= 32 || c == ';' || c == ',';
}

void get_nextpar() {
    strip_leading(cmdline);
    int end = 0;
    while (end < cmdline.length() && !ends_word(cmdline.byte(end))) ++end;
    Text<128> word = cmdline.view().substr(0, size_t(end));
    // The separator goes with the word: "R;12" gives "R" and leaves "12" for the next call.
    cmdline.erase_front(end + 1);
    par = word;
    parn = value_of(par);
}

void show_prompt(std::string_view prompt, std::string_view help) {
    Text<80> p = prompt;
    Text<80> h = help;
    disp_yellow(p);
    disp_space();
    disp_green(h);
}

void get_def(std::string_view prompt, std::string_view help) {
    do {
        show_prompt(prompt, help);
        // line_input starts the counter at 1, so 2000 or more afterwards means output was stopped
        // during the entry, and the question is asked again.
        read_cmdline(0);
    } while (line_counter >= 2000 && !door.logged_off);
}

void get_def_none(std::string_view prompt, std::string_view help) {
    Text<80> h = Text<80>(help) + "(Enter)=none? ";
    get_def(prompt, h);
}

void ask_yes_no(std::string_view prompt, bool default_yes) {
    Text<80> p = prompt;
    for (;;) {
        const char* hint = default_yes ? "(Enter)=yes? " : "(Enter)=no? ";
        get_def(p, hint);
        // Index 8 is the letter after "=", so Enter yields "y" or "n", upper-cased below.
        if (cmdline.empty()) cmdline = char_text(hint[8]);
        upper_case(cmdline);
        char first = cmdline.first();
        if (door.logged_off || first == 'Y' || first == 'N' || first == 'Q') break;
    }
    // The answer ends up in par; further words, as in "Y 5", stay in cmdline.
    get_nextpar();
}

void keyboard_timeout() {
    newline();
    make_log_entry("Keyboard Time Expired!", true);
    door.logged_off = true;
}

void warn_disconnect(int16_t minutes) {
    disp_red("Warning: Automatic disconnect in (");
    disp_green(int_text(minutes));
    disp_red(") minute");
    displn(minutes == 1 ? "!" : "s!");
}
