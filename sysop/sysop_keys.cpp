// sysop/sysop_keys.cpp - the sysop's function keys and the status line on
// rows 24 and 25 of the local screen. Owns printer_echo and status_line_shown.
#include "sysop/sysop_keys.h"

#include <malloc.h>
#include <pthread.h>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "support/utilities.h"
#include "sysop/chat.h"
#include "sysop/node_list.h"

// Acts on the scan code of an extended key pressed at the local keyboard and redraws the two-row
// status line afterwards. handle_sysop_key reads the code and hands it to sysop_key_action, which
// changes flags in door, calls a sysop function or fills type_ahead, then ends in show_status_line
// so that the rows show the new state. init_status_line must come first, as it frees rows 24 and
// 25 and ends the scrolling window at row 23; remove_status_line gives the two rows back.
bool printer_echo = false;
bool status_line_shown = false;

static void put(std::string_view text) { console_out(text); }
static void put_newline() { console_out("\r\n"); }

// Works in both directions: a cursor already past the column is moved back, so the next text
// overwrites the tail of an overlong field instead of shifting the row.
void pad_to_column(int column) {
    if (cursor_column() > column) {
        set_cursor(column, cursor_row());
        return;
    }
    while (cursor_column() < column) put(" ");
}

// Replaces whatever was typed ahead by a bare Enter. At a line counter of 2000 more_check answers
// "stop", so interrupted output ends as if aborted.
void stuff_enter() {
    type_ahead = "\r";
    line_counter = 2000;
}

// Call this after read_key has returned the 0 of an extended key; the read here then yields its
// second half, the scan code.
void handle_sysop_key() { sysop_key_action(read_key()); }

// Free stack bytes of the running thread and the free bytes of the heap.
static void show_memory_figures() {
    long stack_free = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            char here;
            // The stack grows down towards base, its lowest address, so the distance from there to
            // a local variable is what is left. The figure stays 0 if either attribute call fails.
            stack_free = long(&here - static_cast<char*>(base));
        }
        pthread_attr_destroy(&attr);
    }
    struct mallinfo2 mi = mallinfo2();
    Text<80> line = long_text(int32_t(stack_free)) + "/" + long_text(int32_t(mi.fordblks));
    put(line);
    put_newline();
}

// The flag holds one letter at a time: with 'N' set, Alt-X replaces it by 'X', and a second Alt-X
// blanks it.
static void toggle_sysop_flag(char letter) {
    set_sysop_flag(door.pcb_sys, sysop_flag(door.pcb_sys) == letter ? ' ' : letter);
}

void sysop_key_action(uint8_t scan) {
    // Home, PgUp and PgDn pick other rows for a single drawing; the next key starts from 0 again
    // and brings the normal rows back.
    int kind = 0;
    switch (scan) {
        case 0x17: input_from_file(); break;
        case 0x19: printer_echo = !printer_echo; break;
        case 0x21:
            if (door.debug_log_open)
                close_debug_log();
            else
                open_debug_log();
            break;
        case 0x2D: toggle_sysop_flag('X'); break;
        case 0x30: show_memory_figures(); break;
        case 0x31: toggle_sysop_flag('N'); break;
        case 0x32:
            show_node_status();
            stuff_enter();
            break;
        case 0x3D: toggle_flag(door.pcb_sys, pcbsys::printer_flag); break;
        case 0x3E: toggle_flag(door.pcb_sys, pcbsys::page_bell_flag); break;
        case 0x3F: sysop_shell(); break;
        case 0x41: toggle_flag(door.pcb_sys, pcbsys::alarm_flag); break;
        case 0x42:
            door.logged_off = true;
            newline();
            make_log_entry("Automatic Disconnect Completed!", true);
            break;
        case 0x43: toggle_flag(door.pcb_sys, pcbsys::display_flag); break;
        case 0x44:
            sysop_chat();
            stuff_enter();
            break;
        case 0x47: kind = 1; break;
        // The credit is in seconds: 300 is the 5 minutes named in the help row.
        case 0x48: add_time_credit(300); break;
        case 0x49: kind = 2; break;
        case 0x50: add_time_credit(-300); break;
        case 0x51: kind = 3; break;
        default:
            // Shift-F1 to Shift-F10 give 0x54 to 0x5D, so the index runs from 0 to 9. The added
            // Enter submits the macro as a typed line.
            if (scan >= 0x54 && scan <= 0x5D) {
                Text<128> macro = door.dat.sysop_macros[scan - 0x54] + "\r";
                type_ahead = macro;
            }
            break;
    }
    show_status_line(kind);
}

// Expects six digits, year first: "940315" becomes "03-15-94".
static Text<8> shown_date(const Text<255>& yymmdd) {
    Text<8> d;
    d += yymmdd.view().substr(2, 2);
    d += "-";
    d += yymmdd.view().substr(4, 2);
    d += "-";
    d += yymmdd.view().substr(0, 2);
    return d;
}

// Whole kilobytes, the rest dropped: 2047 bytes show as 1.
static int32_t kilobytes(int offset) { return mbf_to_long(door.user.bytes + offset) / 1024; }

static void normal_rows() {
    const UserRecord& u = door.user;
    put("(");
    put(door.connect_text);
    if (door.pcb_sys.bytes[pcbsys::link_flag] == '-') put("G");
    put(") ");
    put(door.caller_name);
    put(" - ");
    put(user_text(u, userrec::city, 24));
    // Right-aligns the program name to end in column 66: one of 8 letters starts at 59. The blank
    // and the logon time then take columns 67 to 72, whatever the length of the name and city
    // before them.
    pad_to_column(67 - door.program_name.length());
    put(door.program_name);
    put(" ");
    put(sys_text(door.pcb_sys, pcbsys::logon_time_text, 5));
    attr_blink();
    put(char_text(sysop_flag(door.pcb_sys)));
    attr_reverse();
    put(time_text());
    put(" ");
    put_newline();

    if (door.security_level > 0) {
        Text<255> row = " (" + shown_date(user_text(u, userrec::last_on_date, 6)) + ")  #On=";
        // The step through uint16_t keeps a count above 32767 positive: 40000 held in 16 signed
        // bits would read as -25536.
        row += long_text(int32_t(uint16_t(user_word(u, userrec::times_on))));
        row += "  Sec";
        row += int_text(u.bytes[userrec::last_conference]);
        row += "=";
        row += int_text(door.security_level);
        row += "  Up=";
        row += long_text(int32_t(uint16_t(user_word(u, userrec::upload_count))));
        row += "/";
        row += long_text(kilobytes(userrec::upload_bytes));
        row += "k  Dn=";
        row += long_text(int32_t(uint16_t(user_word(u, userrec::download_count))));
        row += "/";
        row += long_text(kilobytes(userrec::download_bytes));
        row += "k";
        put(row);
    }
    put("  (");
    if (flag_on(door.pcb_sys, pcbsys::printer_flag)) put("P");
    if (flag_on(door.pcb_sys, pcbsys::page_bell_flag)) put("B");
    if (flag_on(door.pcb_sys, pcbsys::alarm_flag)) put("A");
    put(")");
    if (printer_echo) put("P");
    if (door.debug_log_open) put("F");
    // The activity letter lands in column 66 and the 13 characters of help text in 67 to 79, so
    // the row ends before the last column and does not wrap.
    pad_to_column(66);
    put(char_text(door.activity));
    put(" (Home)=Help ");
}

static void help_rows() {
    put("  Alt-  N=Next  X=Exit  F=File-Out  I=File-In  P=Prt-On   ");
    put("\x18\x19");
    put("=+/-5min  v3.0");
    pad_to_column(79);
    put_newline();
    put("  F3=Print   F4=Page   F5=Shell   F7=Alarm   F8=Logoff   F9=Display  F10=Chat  ");
}

static void area_rows() {
    put("      M.........1.........2.........3.........4.........5.........6.........");
    pad_to_column(79);
    put_newline();
    put(" Areas: ");
    put(" ");
    pad_to_column(79);
}

static void record_rows() {
    const UserRecord& u = door.user;
    put(" ");
    put(user_text(u, userrec::first_phone, 13));
    put(" /  ");
    put(user_text(u, userrec::second_phone, 13));
    put("  E/D: ");
    put(user_text(u, userrec::expiry_date, 6));
    put("  P/W: ");
    // Fixed text, so neither the password nor its length reaches the screen.
    put("************");
    pad_to_column(79);
    put_newline();
    put("  C1: ");
    put(user_text(u, userrec::comment_1, 30));
    put("   C2: ");
    put(user_text(u, userrec::comment_2, 30));
    pad_to_column(79);
}

void show_status_line(int kind) {
    status_line_shown = true;
    check_carrier();
    int column = cursor_column();
    int row = cursor_row();
    // Rows 24 and 25 belong to the status line; a cursor found there goes back to row 23, or later
    // output would write over it.
    if (row > 23) row = 23;
    full_window();
    set_cursor(1, 24);
    attr_reverse();
    // With the display flag off the local screen is blanked instead, and the cursor is put back at
    // the top left rather than at its old place.
    if (!flag_on(door.pcb_sys, pcbsys::display_flag)) {
        attr_bright();
        clear_console();
        column = 1;
        row = 1;
    } else if (kind == 1) {
        help_rows();
    } else {
        if (door.dat.network) {
            attr_bright();
            put(door.dat.node_text);
            put(" ");
            attr_reverse();
        } else {
            put(" ");
        }
        if (kind == 2)
            area_rows();
        else if (kind == 3)
            record_rows();
        else
            normal_rows();
    }
    // Undoes the drawing state for the text above: bright attribute, window closed at row 23, then
    // the cursor where it was.
    attr_bright();
    set_window_bottom(23);
    set_cursor(column, row);
}

void init_status_line() {
    attr_bright();
    // Must run before the window is cut to 23 rows, since the whole screen has to scroll. From row
    // 25 the two line ends scroll twice, from row 24 once; either way the cursor's row ends up as
    // row 23.
    if (cursor_row() > 23) console_out("\r\n\r\n");
    set_window_bottom(23);
    set_cursor(1, 23);
    show_status_line(0);
}

// Opens the window first so that rows 24 and 25 are ordinary rows again, and leaves the cursor at
// the start of row 23.
void remove_status_line() {
    full_window();
    set_cursor(1, 25);
    clear_to_line_end();
    set_cursor(1, 24);
    clear_to_line_end();
    set_cursor(1, 23);
    status_line_shown = false;
}
