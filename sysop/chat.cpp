// sysop/chat.cpp - chat, the sysop shell (on the door's terminal or an
// attached sysop's) and keys taken from a file. Owns chat_active,
// input_file_active and input_file.
#include "sysop/chat.h"

#include <string>

#include "callerio/console.h"
#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/attach.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "platform/terminal.h"
#include "support/utilities.h"

bool chat_active = false;
bool input_file_active = false;
HandleText input_file;

constexpr uint8_t key_bs = 8, key_lf = 10, key_cr = 13, key_ctrl_z = 26, key_esc = 27,
                  key_del = 127;

// One key of the chat on both screens; the colour says who typed it.
static void show_chat_key(uint8_t key, uint8_t previous) {
    disp(key_from_caller ? color_white() : color_green());
    switch (key) {
        case key_lf:
        case key_ctrl_z:
        case key_esc:
        case key_sysop_done:
        case key_gone:
            break;
        case ' ':
            if (cursor_column() > 78)
                newline();
            else
                disp_space();
            break;
        case key_bs:
        case key_del:
            if (cursor_column() > 1) disp("\b \b");
            break;
        case key_cr:
            newline();
            break;
        default:
            // The word wrap: a word begun past column 68, or any key past 78.
            if ((previous == ' ' && cursor_column() > 68) || cursor_column() > 78) newline();
            disp_char(char(key));
            break;
    }
}

void sysop_chat() {
    if (chat_active) return;
    chat_active = true;
    set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, "-1");
    newline();
    newline();
    console_out("Press (ESC) to exit chat mode.  ");
    make_log_entry("Sysop CHAT active at " + time_text(), true);
    display_file("VEXCHAT");
    // The first key is compared with "?", so it never wraps because of a blank.
    uint8_t key = '?';
    for (;;) {
        set_activity('7');
        uint8_t previous = key;
        key = wait_key();
        show_chat_key(key, previous);
        if (key == key_gone || (key == key_esc && !key_from_caller)) break;
    }
    newline();
    make_log_entry("Sysop CHAT ended at " + time_text(), true);
    disp(color_gray());
    chat_active = false;
}

// The sysop's command interpreter: COMSPEC, else the user's shell.
static std::string shell_program() {
    return door.comspec.empty() ? user_shell() : door.comspec.str();
}

// The shell needs a terminal: the door's own, else that of the attached
// sysop who pressed the key. Without one the sysop is told so on the local
// screen, where the cursor's column stays as the caller's output left it.
static bool shell_terminal(ProgramHandOver& how, ProgramTerminal& attached) {
    how = ProgramHandOver::local_terminal;
    if (terminal_active()) return true;
    how = ProgramHandOver::own_terminal;
    if (attach_shell_open(console_key_source(), attached)) return true;
    int column = cursor_column();
    if (column > 1) console_out("\r\n");
    console_out("No terminal for the shell here: press F5 in corvstr --attach.\r\n");
    set_cursor(column, cursor_row());
    return false;
}

void sysop_shell() {
    ProgramHandOver how;
    ProgramTerminal attached;
    if (!shell_terminal(how, attached)) return;
    clear_console();
    newline();
    newline();
    make_log_entry("Sysop exited to DOS at " + time_text(), true);
    flush_output();
    console_out("\r\nType EXIT to return to " + door.program_name + "\r\n");
    // Whatever the shell did, and whether it could start at all, the door
    // goes on the same way.
    run_program(shell_program(), "", how, &attached);
    if (how == ProgramHandOver::own_terminal) attach_shell_close();
    if (int error = host_chdir(door.home_dir.str()); error != 0) runtime_error(error);
    clear_console();
    line_counter = 1;
    newline();
    newline();
    make_log_entry("Sysop back from DOS at " + time_text(), true);
    line_counter = 2000;
    type_ahead = "\r";
}

void input_from_file() {
    if (input_file_active) {
        input_file_active = false;
        text_close(input_file);
        return;
    }
    newline();
    prompt_line("Input from what file:", "(Enter)=none? ");
    if (cmdline.empty()) return;
    assign_handle_text(input_file, cmdline);
    input_file_active = text_open_read(input_file) == 0;
    cmdline.clear();
}
