// tests/support/tmux_screen.h - a real terminal for tests: a tmux server of
// its own with one session running a command, typed at with send-keys and
// read back with capture-pane, every wait with a deadline.
#pragma once

#include <string>

struct TmuxScreen {
    // env: NAME=value words for the command; the pane stays after it ends.
    TmuxScreen(int width, int height, const std::string& env, const std::string& command);
    ~TmuxScreen();
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;
    std::string tmux() const;  // the tmux command line for this server
    // history: with the lines scrolled off the top
    std::string capture(bool colours, bool history = false) const;
    void keys(const std::string& names) const;  // send-keys arguments
    // Waits until the pane shows text; false on the deadline.
    bool wait_for(const std::string& text, bool colours = false, int timeout_ms = 10000) const;
    bool pane_dead() const;
    bool wait_exit(int timeout_ms = 10000) const;
    // Row n (1-based) of a capture, trailing blanks cut.
    static std::string row(const std::string& screen, int n);

    std::string socket;
    bool started = false;
    mutable std::string last;  // the last capture wait_for looked at
};

bool have_tmux();

// A screen-dump row (\xNN for the bytes outside ASCII) as a UTF-8 terminal
// shows it.
std::string as_unicode(const std::string& dump_row);
