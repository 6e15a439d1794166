// tests/helpers/host_caller/steps.cpp - the steps of a caller's script (listed
// at the head of tests/helpers/host_caller.cpp): waits on the caller's
// screen, keys, the logon rules, the door's console, the hang-up and the
// Zmodem download by rz. Owns step_failure and step_figures.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "platform/telnet.h"
#include "tests/helpers/host_caller/caller.h"

// Runs one step of a caller's script at a time: run_step clears the two result strings, picks the
// step by its verb and returns whether it held, with the steps leaving text in step_failure or
// step_figures. The steps share the caller's line and screen, and most waits are loops that read
// the line in short slices until a condition or a deadline. State lasts from step to step: the
// rules and their scope feed the until and pick steps, and the door that compare or sysop settles
// on is the one hangup and later steps act on. The download step lends the line to an rz child and
// gives what is left over back to the terminal.
std::string step_failure;
std::string step_figures;

namespace {

// An automatic answer to a prompt. The source text is kept beside the compiled pattern because a
// std::regex cannot give its text back for the log; keys are already unescaped and are framed only
// when sent.
struct Rule {
    std::regex pattern;
    std::string source;
    std::string keys;
};
// Kept in the order the script gave them, which is also their priority: rule_for_screen takes the
// first that matches, so a narrow pattern must be added before a broad one.
std::vector<Rule> rules;
// Governs both the rules and the target of an until step, so the two are matched against the same
// text there. A pick step looks for its menu line on the whole screen either way.
bool whole_screen_scope = false;

// The caller's door, once a step has found it (path empty: not yet); the
// node step names the node alone.
AttachEntry door;
// Zero stands for no node named, and candidate_doors then offers every running door.
int door_node = 0;

// Patterns come from the script, so a malformed one is turned into a failed step here instead of
// an exception that would leave run_step. Matching ignores case.
bool make_pattern(const std::string& source, std::regex& out) {
    try {
        out = std::regex(source, std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error&) {
        step_failure = "not a pattern: " + source;
        return false;
    }
    return true;
}

// The doors that may be the caller's: the one found, else those of the node
// named, else every one running.
std::vector<AttachEntry> candidate_doors() {
    // A door already found wins over door_node, which is why the node step has to reset it as well
    // as set the number.
    if (!door.path.empty()) return {door};
    std::vector<AttachEntry> doors = running_doors(), of_node;
    if (!door_node) return doors;
    for (const AttachEntry& e : doors)
        if (e.node == door_node) of_node.push_back(e);
    return of_node;
}

// The one door a step acts on, when it is plain which.
bool one_door(AttachEntry& found) {
    std::vector<AttachEntry> doors = candidate_doors();
    if (doors.size() != 1) {
        step_failure = "which door? (" + std::to_string(doors.size()) + " running" +
                       doors_without_console() + ")";
        return false;
    }
    found = doors[0];
    return true;
}

// Serves both expect (want true) and absent (want false). The screen is tested before any reading,
// so a condition that already holds passes at once, even with zero seconds.
bool wait_screen(const std::string& pattern, double seconds, bool want) {
    std::regex rx_pattern;
    if (!make_pattern(pattern, rx_pattern)) return false;
    double deadline = now_s() + seconds;
    for (;;) {
        bool found = std::regex_search(screen_text(screen), rx_pattern);
        if (found == want) return true;
        double left = deadline - now_s();
        if (left <= 0) break;
        // Reads in slices of at most 100 ms, so the pattern is tried often and the deadline is
        // kept. The added 1 keeps the last slice from rounding down to nothing: with 0.4 ms left,
        // int(1.4) gives 1.
        if (!read_line_for(int(left * 1000 < 100 ? left * 1000 + 1 : 100))) {
            // The last data before the close may have completed the screen, so it is looked at
            // once more before the step fails.
            found = std::regex_search(screen_text(screen), rx_pattern);
            if (found == want) return true;
            step_failure = "the BBS closed the connection";
            return false;
        }
    }
    step_failure = std::string(want ? "never showed " : "still shows ") + "/" + pattern + "/ in " +
                   std::to_string(int(seconds)) + " s";
    return false;
}

// Quiet means that recent has not grown for quiet_ms. A closed line counts as quiet too and
// returns true, so a caller that needs the line open must find that out by its own read, as
// step_pick does.
bool step_quiet(int quiet_ms, double seconds) {
    double deadline = now_s() + seconds, last = now_s();
    while (now_s() < deadline) {
        size_t had = recent.size();
        if (!read_line_for(20)) return true;
        if (recent.size() != had) last = now_s();
        if ((now_s() - last) * 1000 >= quiet_ms) return true;
    }
    step_failure = "the BBS never went quiet";
    return false;
}

bool step_keys(const std::string& text, bool one_by_one) {
    if (line_closed) {
        step_failure = "the line is closed";
        return false;
    }
    // Dropping what came earlier makes recent hold only the answer to these keys, so a later
    // search for a Zmodem header cannot hit one from before them.
    recent.clear();
    std::string keys = unescape(text);
    if (!one_by_one) return send_raw(frame_keys(keys));
    for (char c : keys) {
        if (!send_raw(frame_keys(std::string(1, c)))) return false;
        // Spends 30 ms after each key reading the line, so the keys arrive apart from one another
        // and their echo is taken in meanwhile.
        double until = now_s() + 0.03;
        while (now_s() < until) read_line_for(10);
    }
    return true;
}

// The rule whose pattern the cursor's row (or, scoped so, the screen)
// matches; null when none does.
const Rule* rule_for_screen() {
    std::string row = whole_screen_scope ? screen_text(screen) : cursor_row_text();
    for (const Rule& r : rules)
        if (std::regex_search(row, r.pattern)) return &r;
    return nullptr;
}

// Logs the prompt before sending, since the cursor's row may change as soon as the BBS reacts.
void answer_rule(const Rule& r) {
    log_only("rule /" + r.source + "/ answers: " + cursor_row_text() + "\n");
    recent.clear();
    send_raw(frame_keys(r.keys));
}

// A menu line "N: TEXT" (or "N TEXT", "[N] TEXT") whose text matches, once
// the prompt under it has come (the BBS is quiet): N sent. A prompt that a
// rule answers (a BBS's message of another node) is answered first.
bool step_pick(const std::string& pattern, double seconds, bool with_enter) {
    std::regex menu;
    // The number is group 1, and a single punctuation mark may follow it. For "[12] Doors" the
    // group is "12"; for "3: Doors" the colon takes the optional mark and the blank the required
    // space. The (?:...) keeps a pattern with alternatives, such as "Doors|Games", behind the
    // number instead of letting "Games" match on its own.
    if (!make_pattern("^\\s*\\[?(\\d+)\\]?\\s*[^\\w\\s]?\\s+(?:" + pattern + ")", menu))
        return false;
    double deadline = now_s() + seconds;
    std::string number, answered;
    while (number.empty()) {
        if (now_s() > deadline) {
            step_failure = "no menu line /" + pattern + "/";
            return false;
        }
        if (!step_quiet(400, seconds)) return false;
        // The cursor's row number is part of the key because the same text with the cursor
        // elsewhere may be a new prompt. A screen already answered is not answered again, so the
        // loop goes on to look for the menu line in it.
        std::string here = screen_text(screen) + std::to_string(screen.cursor_row);
        if (const Rule* r = here == answered ? nullptr : rule_for_screen()) {
            answer_rule(*r);
            answered = here;
            continue;
        }
        std::istringstream rows(screen_text(screen));
        std::smatch m;
        for (std::string row; number.empty() && std::getline(rows, row);)
            if (std::regex_search(row, m, menu)) number = m[1].str();
        if (number.empty() && !read_line_for(100)) {
            step_failure = "the BBS closed the connection";
            return false;
        }
    }
    step_figures = "picked " + number;
    recent.clear();
    // pick ends the number with a carriage return, for menus that read a line; pickkey sends the
    // digits alone, for menus that act on a single key.
    return send_raw(frame_keys(number + (with_enter ? "\r" : "")));
}

bool step_rule(const std::string& rest) {
    // The first " => " divides the rule, so the keys may contain another one but the pattern may
    // not. The 4 below is the length of that separator.
    size_t arrow = rest.find(" => ");
    if (arrow == std::string::npos) {
        step_failure = "a rule is: on REGEX => TEXT";
        return false;
    }
    Rule r;
    r.source = rest.substr(0, arrow);
    if (!make_pattern(r.source, r.pattern)) return false;
    r.keys = unescape(rest.substr(arrow + 4));
    rules.push_back(r);
    return true;
}

// Waits for the BBS to go quiet for a moment, then looks at the prompt on
// the cursor's row: the target ends the step, a rule's keys answer it.
bool step_until(const std::string& pattern, double seconds) {
    std::regex target;
    if (!make_pattern(pattern, target)) return false;
    double deadline = now_s() + seconds, last_data = now_s();
    std::string answered;
    int fired = 0;
    while (now_s() < deadline) {
        size_t had = recent.size();
        if (!read_line_for(50)) {
            step_failure = "the BBS closed the connection";
            return false;
        }
        if (recent.size() != had) last_data = now_s();
        // The target and the rules are tried only after 0.4 s without new data, since a half-drawn
        // row could match a pattern meant for the finished prompt.
        if (now_s() - last_data < 0.4) continue;
        std::string row = whole_screen_scope ? screen_text(screen) : cursor_row_text();
        // The target is tested before the rules, so a prompt that matches both ends the step
        // unanswered and is left for the next step.
        if (std::regex_search(row, target)) {
            step_figures = std::to_string(fired) + " prompts answered";
            return true;
        }
        std::string here = screen_text(screen) + std::to_string(screen.cursor_row);
        // A prompt already answered and unchanged is left alone at first. When matching by row it
        // is answered again after 3 s of silence, in case the keys were lost or the same prompt
        // came back; when matching the whole screen it is not repeated, since old text may simply
        // still be showing.
        if (here == answered && (whole_screen_scope || now_s() - last_data < 3)) continue;
        if (const Rule* r = rule_for_screen()) {
            answer_rule(*r);
            answered = here;
            // Restarts the quiet time, so the BBS has at least 0.4 s to react before the row is
            // looked at again.
            last_data = now_s();
            ++fired;
        }
    }
    step_failure = "never reached /" + pattern + "/; the cursor's row: " + cursor_row_text();
    return false;
}

// Compares the caller's screen with the doors' consoles until one agrees in every cell or the time
// is up. Both sides keep being read between rounds, since either may be behind the other for a
// moment.
bool step_compare(double seconds) {
    double start = now_s(), deadline = start + seconds;
    std::vector<AttachEntry> doors = candidate_doors();
    if (doors.empty()) {
        step_failure = "no door's console in " + settings.run_dir + doors_without_console();
        return false;
    }
    std::vector<Console> consoles(doors.size());
    for (size_t i = 0; i < doors.size(); ++i) consoles[i].open(doors[i], 3000);
    Difference best;
    const Console* best_console = nullptr;
    for (;;) {
        best = Difference{};
        best_console = nullptr;
        for (const Console& c : consoles) {
            // Skips consoles that did not open or have closed, those without a finished frame, and
            // those that are not this caller's, so another node's screen cannot be taken for a
            // poor match.
            if (c.fd < 0 || !c.view.frame_done || !console_is_callers(c)) continue;
            Difference d = compare_screens(c.model, screen);
            // Negative cells mean that the cursors could not be lined up. Such a result stands
            // only until a console gives a real count: results of -1, 12 and 3 leave 3 as the
            // best.
            if (!best_console || (d.cells >= 0 && (best.cells < 0 || d.cells < best.cells))) {
                best = d;
                best_console = &c;
            }
        }
        if (best_console && best.cells == 0) break;
        if (now_s() >= deadline) break;
        read_line_for(20);
        for (Console& c : consoles)
            if (c.fd >= 0 && !c.drain()) {
                attach_close(c.fd);
                c.fd = -1;
            }
    }
    if (!best_console) {
        step_failure = "no door's console answered" + doors_without_console();
        return false;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "node %d, %d rows, caller offset %d, %.2f s, %d minutes left",
                  best_console->door.node, best.rows, best.offset, now_s() - start,
                  best_console->view.hello.minutes_left);
    step_figures = buf;
    if (best.cells != 0) {
        step_failure = (best.cells < 0 ? std::string("the cursors do not line up")
                                       : std::to_string(best.cells) + " cells differ") +
                       " (" + step_figures + ")\n" + difference_text(best_console->model, screen);
        return false;
    }
    // Later steps now act on this door without having to ask which of several is meant.
    door = best_console->door;
    return true;
}

bool step_sysop(const std::string& key) {
    AttachEntry at;
    if (!one_door(at)) return false;
    door = at;
    Console c;
    if (!c.open(door, 3000)) {
        step_failure = "no console on node " + std::to_string(door.node);
        return false;
    }
    uint8_t ascii = 0, scan = 0;
    // A lone "F" is the letter; only a longer word starting with it names a function key.
    if (key.size() > 1 && (key[0] == 'F' || key[0] == 'f')) {
        int n = std::atoi(key.c_str() + 1);
        if (n < 1 || n > 10) {
            step_failure = "no such key: " + key;
            return false;
        }
        // Function keys go as PC scan codes with no ASCII value: F1 is 0x3a + 1 = 0x3b and F10 is
        // 0x3a + 10 = 0x44.
        scan = uint8_t(0x3a + n);
    } else {
        ascii = uint8_t(key.empty() ? '\r' : key[0]);
    }
    attach_send(c.fd, attach_key_bytes(ascii, scan));
    c.read_for(100);
    step_figures = "node " + std::to_string(door.node);
    return true;
}

// Passes when at least that many doors run, so extra ones do no harm. A door counts only while its
// console is still there, not merely because it is listed.
bool step_doors(int want, double seconds) {
    double start = now_s(), deadline = start + seconds;
    for (;;) {
        int answering = 0;
        for (const AttachEntry& e : running_doors()) answering += console_gone(e.path) ? 0 : 1;
        if (answering >= want) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%d running, %.2f s", answering, now_s() - start);
            step_figures = buf;
            return true;
        }
        if (now_s() > deadline) {
            step_failure = std::to_string(answering) + " doors running, not " +
                           std::to_string(want) + doors_without_console();
            return false;
        }
        if (!read_line_for(50)) {
            step_failure = "the BBS closed the connection";
            return false;
        }
    }
}

// Two callers meet: each marks its own file, then waits until every file
// named is there (the BBS's data read meanwhile).
bool step_meet(const std::vector<std::string>& files, double seconds) {
    if (files.empty()) {
        step_failure = "meet: OWN_FILE [OTHER_FILE...] [SECONDS]";
        return false;
    }
    // Opened without O_EXCL, so a file that already exists is accepted. The caller's own file is
    // in the list counted below: with one other file, the step ends at "2 met".
    int own = ::open(files[0].c_str(), O_WRONLY | O_CREAT, 0644);
    if (own < 0) {
        step_failure = "cannot make " + files[0];
        return false;
    }
    close(own);
    double start = now_s(), deadline = start + seconds;
    for (;;) {
        size_t there = 0;
        struct stat st;
        for (const std::string& f : files) there += stat(f.c_str(), &st) == 0;
        if (there == files.size()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%zu met, %.2f s", there, now_s() - start);
            step_figures = buf;
            return true;
        }
        if (now_s() > deadline) {
            step_failure = std::to_string(there) + " of " + std::to_string(files.size()) +
                           " there after " + std::to_string(int(seconds)) + " s";
            return false;
        }
        if (!read_line_for(50)) {
            step_failure = "the BBS closed the connection";
            return false;
        }
    }
}

bool step_hangup(double seconds) {
    AttachEntry at;
    // The door must be settled before the line is dropped, because its console path is what the
    // wait below watches and a door that has ended can no longer be looked up.
    if (!one_door(at)) return false;
    double start = now_s();
    line_hang_up();
    while (!console_gone(at.path)) {
        if (now_s() - start > seconds) {
            step_failure = "the door on node " + std::to_string(at.node) + " still runs after " +
                           std::to_string(int(seconds)) + " s";
            return false;
        }
        // With no descriptors, poll is just a 20 ms sleep.
        poll(nullptr, 0, 20);
    }
    char buf[80];
    std::snprintf(buf, sizeof buf, "node %d door gone %.2f s after the hang-up", at.node,
                  now_s() - start);
    step_figures = buf;
    return true;
}

bool step_closed(double seconds) {
    double deadline = now_s() + seconds;
    while (now_s() < deadline)
        if (!read_line_for(100)) return true;
    step_failure = "the BBS kept the connection";
    return false;
}

// Where sz's first header should have been: the bytes near its "B00".
std::string near_header() {
    // Helps to tell a damaged header from none at all: it shows up to 8 bytes before the "B00" and
    // 8 from it on, in hex. With "B00" at 3, bytes 0 to 10 are shown.
    size_t b = recent.find("B00");
    if (b == std::string::npos) return "";
    std::string text = "; what came near \"B00\":";
    for (size_t i = b < 8 ? 0 : b - 8; i < recent.size() && i < b + 8; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, " %02X", uint8_t(recent[i]));
        text += hex;
    }
    return text;
}

// A pipe may take only part of the data, so writing goes on from where it stopped, and a call
// interrupted by a signal is repeated.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Where a Zmodem session ends in what the sender sent: after the "OO" that
// follows its last ZFIN header; the whole stream when there is none.
size_t zmodem_session_end(const std::string& stream) {
    // The literal is in two pieces because a hex escape takes every hex digit that follows: in one
    // piece, "B08" would be read as part of \x18.
    size_t fin = stream.rfind(
        "**\x18"
        "B08");
    if (fin == std::string::npos) return stream.size();
    size_t oo = stream.find("OO", fin);
    return oo == std::string::npos ? stream.size() : oo + 2;
}

// Whether bytes are well-formed UTF-8 throughout.
bool all_utf8(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        uint8_t b = uint8_t(bytes[i]);
        // The first byte tells how many continuation bytes follow. 0xC0, 0xC1 and anything above
        // 0xF4 cannot start a UTF-8 character and give -1. A sequence cut off by the end fails as
        // well: a lone 0xC3 at the end needs one byte more than there is.
        int more = b < 0x80                 ? 0
                   : b >= 0xC2 && b <= 0xDF ? 1
                   : b >= 0xE0 && b <= 0xEF ? 2
                   : b >= 0xF0 && b <= 0xF4 ? 3
                                            : -1;
        if (more < 0 || i + size_t(more) >= bytes.size()) return false;
        for (int k = 1; k <= more; ++k)
            if ((uint8_t(bytes[i + size_t(k)]) & 0xC0) != 0x80) return false;
        i += size_t(more) + 1;
    }
    return true;
}

// The session's size, its LF bytes and how many came after a CR (a host
// that turns every LF into CR LF shows all of them so), and its bytes above
// 0x7F and whether they are all UTF-8 (a host that re-encodes them shows so).
std::string zmodem_figures(const std::string& session, size_t bytes_out, double seconds) {
    // For "a\r\nb\n" the figures are LF 2 (1 after CR). A session with no byte above 0x7F is
    // reported as "raw", not as UTF-8.
    size_t lf = 0, lf_after_cr = 0, high = 0;
    for (size_t i = 0; i < session.size(); ++i) {
        if (session[i] == '\n') ++lf, lf_after_cr += i > 0 && session[i - 1] == '\r';
        high += uint8_t(session[i]) >= 0x80;
    }
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%zu bytes in, %zu out, %.2f s, LF %zu (%zu after CR), 8-bit %zu (%s)",
                  session.size(), bytes_out, seconds, lf, lf_after_cr, high,
                  high && all_utf8(session) ? "all UTF-8" : "raw");
    return buf;
}

// rz on a pipe pair: the BBS's data from sz's first header on goes to its
// input, what it writes goes to the BBS with 0xFF doubled.
bool step_zmodem(const std::string& dir, double seconds) {
    double start = now_s(), deadline = start + seconds;
    const std::string header =
        "**\x18"
        "B00";
    size_t at;
    // The header may have come before this step began, so recent is searched before the line is
    // read.
    while ((at = recent.find(header)) == std::string::npos) {
        if (now_s() > deadline || !read_line_for(100)) {
            step_failure = "no Zmodem header from the BBS" + near_header();
            return false;
        }
    }
    // "**" may be split by the terminal's reading; the rz header needs it whole.
    std::string first = recent.substr(at);
    recent.clear();
    mkdir(dir.c_str(), 0755);
    int to_rz[2], from_rz[2];
    if (pipe(to_rz) < 0 || pipe(from_rz) < 0) {
        step_failure = "no pipes";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_rz[0], 0);
        dup2(from_rz[1], 1);
        int err = ::open((dir + "/rz.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (err >= 0) dup2(err, 2);
        // Closes the child's spare copies of the pipe ends. If rz kept the writing end of its own
        // input, it would not see end of file when the parent closes its end.
        for (int fd = 3; fd < 256; ++fd) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execlp("rz", "rz", "-b", "-y", static_cast<char*>(nullptr));
        // A 127 in the failure text usually means that rz could not be started, and 126 that the
        // directory could not be entered.
        _exit(127);
    }
    close(to_rz[0]);
    close(from_rz[1]);
    // If rz exits early, a write to its pipe then returns an error instead of killing this
    // process, and the loop goes on to collect the exit status.
    signal(SIGPIPE, SIG_IGN);
    // Everything given to rz, for the figures and for what follows the
    // session, which is the terminal's.
    std::string stream;
    size_t bytes_out = 0;
    auto to_rz_write = [&](const std::string& data) {
        stream += data;
        write_all(to_rz[1], data);
    };
    auto so_far = [&](size_t end) {
        return zmodem_figures(stream.substr(0, end), bytes_out, now_s() - start);
    };
    to_rz_write(first);
    int status = -1;
    bool rz_done = false;
    while (!rz_done) {
        if (now_s() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            step_failure = "rz still running after " + std::to_string(int(seconds)) +
                           " s: " + so_far(stream.size()) + " (see " + dir + "/rz.log)";
            if (to_rz[1] >= 0) close(to_rz[1]);
            close(from_rz[0]);
            return false;
        }
        // Once the line has closed, its slot holds -1, which poll ignores, and only rz's output is
        // still awaited.
        pollfd p[2] = {{to_rz[1] >= 0 ? line_fd : -1, POLLIN, 0}, {from_rz[0], POLLIN, 0}};
        poll(p, 2, 100);
        if (p[0].revents) {
            if (!read_line_for(0, to_rz_write)) {
                // Closing the pipe gives rz end of file, so it can finish by itself; -1 marks the
                // end as closed for the later checks.
                close(to_rz[1]);
                to_rz[1] = -1;
            }
        }
        if (p[1].revents) {
            char buf[16384];
            ssize_t n = read(from_rz[0], buf, sizeof buf);
            if (n > 0) {
                std::string framed;
                for (ssize_t i = 0; i < n; ++i) {
                    framed += buf[i];
                    // 0xFF starts a telnet command, so a data byte of that value is sent twice: 41
                    // FF goes out as 41 FF FF. bytes_out counts what rz wrote, here 2.
                    if (uint8_t(buf[i]) == telnet::iac) framed += buf[i];
                }
                bytes_out += size_t(n);
                send_raw(framed);
            }
        }
        if (waitpid(pid, &status, WNOHANG) == pid) rz_done = true;
    }
    if (to_rz[1] >= 0) close(to_rz[1]);
    close(from_rz[0]);
    // An rz ended by a signal has no exit code and is reported as -1.
    int rz_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (rz_exit != 0) {
        step_failure = "rz failed: rz exit " + std::to_string(rz_exit) + ", " +
                       so_far(stream.size()) + " (see " + dir + "/rz.log)";
        return false;
    }
    // What the BBS sent after sz's last word (the door's next screen, read
    // together with it) is shown as a terminal program would.
    size_t end = zmodem_session_end(stream);
    step_figures = "rz exit 0, " + so_far(end);
    // These bytes went to rz and not to the screen, so without this a following expect would miss
    // the start of the door's next screen.
    if (end < stream.size()) terminal_take(stream.substr(end));
    return true;
}

// A pattern step's text: the pattern, and a last word that is a number as
// its seconds (else seconds stays).
std::string pattern_and_seconds(const std::string& rest, double& seconds) {
    // "Main menu 30" gives the pattern "Main menu" and 30 seconds. A pattern that itself ends in a
    // number needs its seconds spelled out: "Node 2" would wait 2 seconds for "Node", while "Node
    // 2 20" waits 20 for "Node 2". A single word such as "30" has no space before it and stays a
    // pattern.
    size_t sp = rest.find_last_of(' ');
    if (sp == std::string::npos || sp + 1 == rest.size() ||
        rest.find_first_not_of("0123456789.", sp + 1) != std::string::npos)
        return rest;
    seconds = std::atof(rest.c_str() + sp + 1);
    return rest.substr(0, sp);
}

}  // namespace

// Each step starts with both result strings empty, so text from an earlier step is not reported
// again. An unknown verb fails rather than being skipped.
bool run_step(const Step& s) {
    auto arg_seconds = [&](size_t i, double fallback) {
        return s.args.size() > i ? std::atof(s.args[i].c_str()) : fallback;
    };
    auto first_arg = [&](const char* fallback) {
        return s.args.empty() ? std::string(fallback) : s.args[0];
    };
    step_failure.clear();
    step_figures.clear();
    double seconds = 20;
    if (s.verb == "expect" || s.verb == "absent") {
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        return wait_screen(pattern, seconds, s.verb == "expect");
    }
    if (s.verb == "send" || s.verb == "type") return step_keys(s.rest, s.verb == "type");
    if (s.verb == "pick" || s.verb == "pickkey") {
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        return step_pick(pattern, seconds, s.verb == "pick");
    }
    if (s.verb == "on") return step_rule(s.rest);
    if (s.verb == "scope") {
        // Any word other than "screen", or none, goes back to matching the cursor's row.
        whole_screen_scope = first_arg("") == "screen";
        return true;
    }
    if (s.verb == "forget") {
        rules.clear();
        return true;
    }
    if (s.verb == "until") {
        seconds = 60;
        std::string pattern = pattern_and_seconds(s.rest, seconds);
        return step_until(pattern, seconds);
    }
    if (s.verb == "quiet")
        return step_quiet(std::atoi(first_arg("500").c_str()), arg_seconds(1, 20));
    if (s.verb == "node") {
        door_node = std::atoi(first_arg("0").c_str());
        // Forgets the door found earlier, which would otherwise still take precedence over the new
        // node.
        door = AttachEntry{};
        return true;
    }
    if (s.verb == "compare") return step_compare(arg_seconds(0, 5));
    if (s.verb == "doors") return step_doors(std::atoi(first_arg("1").c_str()), arg_seconds(1, 30));
    if (s.verb == "sysop") return step_sysop(first_arg(""));
    if (s.verb == "meet") {
        std::vector<std::string> files = s.args;
        seconds = 60;
        // A last word of digits and dots is taken as the seconds, so a file with such a name
        // cannot come last unless the seconds follow it.
        if (!files.empty() && files.back().find_first_not_of("0123456789.") == std::string::npos) {
            seconds = std::atof(files.back().c_str());
            files.pop_back();
        }
        return step_meet(files, seconds);
    }
    if (s.verb == "zmodem") return step_zmodem(first_arg("."), arg_seconds(1, 120));
    if (s.verb == "hangup") return step_hangup(arg_seconds(0, 30));
    if (s.verb == "closed") return step_closed(arg_seconds(0, 20));
    if (s.verb == "dump") {
        say(screen_picture(screen));
        return true;
    }
    step_failure = "no such step";
    return false;
}
