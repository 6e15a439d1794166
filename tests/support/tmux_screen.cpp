// tests/support/tmux_screen.cpp - a tmux server per screen, on a socket
// named after the test process, killed with the screen.
#include "tests/support/tmux_screen.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "platform/terminal.h"
#include "tests/support/fixtures.h"

namespace {
// Drives each screen through tmux commands run by the shell, all built on tmux(), so socket must
// be set before any other command. The waits poll until a deadline: wait_for searches fresh
// captures, wait_exit asks whether the pane is dead. This counter and the process id keep the
// socket names of several screens apart.
int sessions = 0;
}

bool have_tmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

TmuxScreen::TmuxScreen(int width, int height, const std::string& env, const std::string& command) {
    socket = "corv-console-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    // The shell reads env and command inside double quotes, so a double quote in either would end
    // the argument early.
    std::string cmd = tmux() + " new-session -d -s t -x " + std::to_string(width) + " -y " +
                      std::to_string(height) + " \"env " + env + " " + command + "\"";
    started = std::system(cmd.c_str()) == 0;
    // Without this the pane would close with its command, leaving nothing to capture or to ask for
    // pane_dead.
    std::system((tmux() + " set-option -t t remain-on-exit on >/dev/null 2>&1").c_str());
}

TmuxScreen::~TmuxScreen() {
    std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
}

std::string TmuxScreen::tmux() const {
    return "tmux -L " + socket + " -f /dev/null";
}

std::string TmuxScreen::capture(bool colours, bool history) const {
    return run_output(tmux() + " capture-pane -p -N -t t" + (colours ? " -e" : "") +
                      (history ? " -S -100" : "") + " 2>/dev/null");
}

void TmuxScreen::keys(const std::string& names) const {
    std::system((tmux() + " send-keys -t t " + names).c_str());
}

bool TmuxScreen::wait_for(const std::string& text, bool colours, int timeout_ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Kept in last even when the wait fails, so a test can show what the pane held.
        last = capture(colours);
        if (last.find(text) != std::string::npos) return true;
        poll(nullptr, 0, 20);  // between two looks at the pane
    }
    return false;
}

bool TmuxScreen::pane_dead() const {
    // The single quotes stop the shell from taking # as the start of a comment.
    return run_output(tmux() + " display-message -p -t t '#{pane_dead}' 2>/dev/null") == "1\n";
}

bool TmuxScreen::wait_exit(int timeout_ms) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pane_dead()) return true;
        poll(nullptr, 0, 20);
    }
    return false;
}

std::string TmuxScreen::row(const std::string& screen, int n) {
    size_t start = 0;
    for (int i = 1; i < n && start != std::string::npos; ++i) {
        start = screen.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    // On a last line without a newline the count is huge, and substr stops at the end of the text.
    std::string line = screen.substr(start, screen.find('\n', start) - start);
    size_t end = line.find_last_not_of(' ');
    return line.substr(0, end == std::string::npos ? 0 : end + 1);
}

std::string as_unicode(const std::string& dump_row) {
    std::string out;
    for (size_t i = 0; i < dump_row.size(); ++i) {
        uint32_t u = uint8_t(dump_row[i]);
        if (dump_row.compare(i, 2, "\\x") == 0 && i + 4 <= dump_row.size()) {
            u = terminal_unicode_of(uint8_t(std::stoi(dump_row.substr(i + 2, 2), nullptr, 16)));
            // With the loop's own step this passes the four characters of \xNN.
            i += 3;
        }
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            // Two bytes: 0xE9 becomes 0xC3 0xA9.
            out += {char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))};
        } else {
            out +=
                {char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))};
        }
    }
    return out;
}
