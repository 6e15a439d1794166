// tests/helpers/host_caller/caller.h - the pieces of the host checks' caller
// (tests/helpers/host_caller.cpp): its settings and log, the telnet line and
// the caller's terminal (line.cpp), the doors' consoles (console.cpp) and the
// script's steps (steps.cpp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/attach_client.h"
#include "platform/attach_dir.h"
#include "platform/charset.h"
#include "platform/screen.h"

struct CallerSettings {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string ttype;  // "" refuses TTYPE
    Charset charset = Charset::cp437;
    std::string run_dir;
    std::string log_path;
    std::string script;
    std::string name;  // the caller's name as the door has it: its console among several
};
extern CallerSettings settings;  // host_caller.cpp

double now_s();
void say(const std::string& s);       // standard output and the log
void log_only(const std::string& s);  // the log alone

// ---- the line and the terminal (line.cpp) --------------------------------------

extern int line_fd;
extern bool line_closed;
extern std::string recent;  // data since the last send, for sz's first header

int line_connect();  // to settings.host and port; -1 when nothing answers
bool send_raw(const std::string& bytes);
// What the caller types, framed: 0xFF doubled, CR as CR NUL unless binary.
std::string frame_keys(const std::string& keys);
// Reads what the BBS sent for up to timeout_ms; false once it has closed.
// With a sink the data goes there instead of the terminal.
bool read_line_for(int timeout_ms, const std::function<void(const std::string&)>& sink = {});
void line_hang_up();
void terminal_take(const std::string& data);  // the BBS's data onto the caller's screen

std::string screen_text(const ScreenModel& m);  // rows joined by \n, glyphs below 32 blank
std::string screen_picture(const ScreenModel& m);
std::string cursor_row_text();
std::string unescape(const std::string& s);  // \r \n \e \t \s \xNN \\ of a script's TEXT

// ---- the doors' consoles (console.cpp) -----------------------------------------

// The doors offering a console in the run directory now (markers left out).
std::vector<AttachEntry> running_doors();
// Why no door's console answers: the markers of doors running without one.
std::string doors_without_console();
bool console_gone(const std::string& socket_path);

struct Console {
    int fd = -1;
    AttachEntry door;
    AttachReader reader;
    AttachView view;
    ScreenModel model;
    Console() = default;
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    Console(Console&& o) noexcept;
    ~Console();
    bool open(const AttachEntry& entry, int timeout_ms);
    bool read_for(int timeout_ms);  // false once the door has gone
    bool drain();                   // everything sent so far; false once the door has gone
};
bool console_is_callers(const Console& c);  // with --name: the door of that caller

// Cells of the door's window (its rows above the status line) that differ
// from the caller's screen, the caller's rows lined up by the cursor (the
// caller's terminal scrolls at row 25, the door's window above its status
// line). -1 when the cursors cannot line up.
struct Difference {
    int cells = -1;
    int offset = 0;
    int rows = 0;
};
Difference compare_screens(const ScreenModel& door, const ScreenModel& caller);
std::string difference_text(const ScreenModel& door, const ScreenModel& caller);

// ---- the script (steps.cpp) ----------------------------------------------------

struct Step {
    std::string verb;
    std::vector<std::string> args;
    std::string rest;  // everything after the verb
    int line = 0;
};
extern std::string step_failure;  // why the last step failed
extern std::string step_figures;  // what it measured
bool run_step(const Step& s);
