// tests/helpers/host_caller.cpp - a scripted telnet caller for the host
// checks (scripts/hosts): it calls a BBS on a TCP port, answers the options
// and the terminal type as told, keeps the caller's 80 x 25 screen in the
// door's own screen model (a UTF-8 terminal's characters read back as
// CP437), answers cursor-position requests from that model, compares it with
// the door's screen through the door's console socket, and receives a
// Zmodem download with rz behind the telnet framing. This file: the command
// line, the script and the log; the rest is in tests/helpers/host_caller/.
//
//   host_caller --port 23023 --ttype xterm-256color --charset utf8
//               --run-dir RUN --log call.log [--name CALLER] SCRIPT
// (--name: among several doors, this caller's is the one whose console
// names that caller)
//
// SCRIPT has one step a line ('#' starts a comment; TEXT takes C escapes
// \r \n \e \t \xNN \\):
//   expect REGEX [SECONDS]   the screen (rows joined by \n) matches, any case
//   absent REGEX [SECONDS]   the screen no longer matches
//   send TEXT                bytes to the BBS
//   type TEXT                the same, a key every 30 ms (for line editors
//                            that take one key per read)
//   pick REGEX [SECONDS]     a menu line "N: TEXT" (or "N TEXT", "[N] TEXT")
//                            whose text matches is shown: N and Enter sent
//   pickkey REGEX [SECONDS]  the same for a menu that takes N without Enter
//   on REGEX => TEXT         a rule for "until" and "pick": when the
//                            cursor's row matches, TEXT is sent
//   until REGEX [SECONDS]    the cursor's row matches, the rules answering
//                            every other prompt meanwhile (a logon sequence)
//   forget                   the rules are dropped
//   scope cursor|screen      what "on" and "until" look at: the cursor's row
//                            (the default) or the whole screen (menus drawn
//                            away from the cursor); a rule fires again only
//                            once the screen has changed
//   quiet MS [SECONDS]       no byte from the BBS for MS milliseconds
//   node N                   the caller's door runs on node N (of any store)
//   compare [SECONDS]        the screen is the door's own (the door found, or
//                            whichever running door shows it; learns which);
//                            the figures name its node and its minutes left
//   sysop KEY                a key at the door's console: F1..F10 or a letter
//   doors N [SECONDS]        N doors run at once (their consoles answer)
//   meet OWN OTHER... [SECONDS]  callers meet: the file OWN is made, then
//                            the step waits until every file named is there
//   zmodem DIR [SECONDS]     sz's first header seen, rz runs in DIR on the call
//   hangup [SECONDS]         the caller drops; the time until the door's
//                            console socket is gone (the door has ended)
//   closed [SECONDS]         the BBS ends the connection
//   dump                     the screen to the log and standard output
// Every step prints "ok STEP figures" or "FAIL STEP: why" (with the screen);
// the first failure ends the call. Exit 0 when every step held.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/helpers/host_caller/caller.h"

CallerSettings settings;

namespace {

FILE* log_file = nullptr;

std::vector<Step> read_script(const std::string& path) {
    std::vector<Step> steps;
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        line = line.substr(first);
        Step s;
        s.line = number;
        size_t sp = line.find(' ');
        s.verb = line.substr(0, sp);
        s.rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        std::istringstream words(s.rest);
        for (std::string w; words >> w;) s.args.push_back(w);
        steps.push_back(s);
    }
    return steps;
}

int usage() {
    std::fputs(
        "usage: host_caller --port N [--host IP] [--ttype NAME] [--charset utf8|cp437]\n"
        "                   [--run-dir DIR] [--log FILE] [--name CALLER] SCRIPT\n",
        stderr);
    return 2;
}

}  // namespace

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void say(const std::string& s) {
    std::fputs(s.c_str(), stdout);
    std::fflush(stdout);
    log_only(s);
}

void log_only(const std::string& s) {
    if (log_file) {
        std::fputs(s.c_str(), log_file);
        std::fflush(log_file);
    }
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port")
            settings.port = std::atoi(value().c_str());
        else if (a == "--host")
            settings.host = value();
        else if (a == "--ttype")
            settings.ttype = value();
        else if (a == "--charset") {
            if (!charset_named(value(), settings.charset)) return usage();
        } else if (a == "--run-dir")
            settings.run_dir = value();
        else if (a == "--log")
            settings.log_path = value();
        else if (a == "--name")
            settings.name = value();
        else if (!a.empty() && a[0] != '-' && settings.script.empty())
            settings.script = a;
        else
            return usage();
    }
    if (settings.port <= 0 || settings.script.empty()) return usage();
    std::vector<Step> steps = read_script(settings.script);
    if (steps.empty()) {
        std::fprintf(stderr, "host_caller: no steps in %s\n", settings.script.c_str());
        return 2;
    }
    if (!settings.log_path.empty()) log_file = std::fopen(settings.log_path.c_str(), "a");
    signal(SIGPIPE, SIG_IGN);
    screen_reset();
    if (line_connect() < 0) {
        say("FAIL connect: nothing answers on " + settings.host + ":" +
            std::to_string(settings.port) + "\n");
        return 1;
    }
    double start = now_s();
    for (const Step& s : steps) {
        double t = now_s();
        bool ok = run_step(s);
        char head[64];
        std::snprintf(head, sizeof head, "[%7.2f s] ", t - start);
        std::string what = s.verb + (s.rest.empty() ? "" : " " + s.rest);
        if (!ok) {
            say(std::string(head) + "FAIL " + what + " (line " + std::to_string(s.line) +
                "): " + step_failure + "\n");
            say("caller's screen:\n" + screen_picture(screen));
            return 1;
        }
        say(std::string(head) + "ok " + what +
            (step_figures.empty() ? "" : " (" + step_figures + ")") + "\n");
        log_only(screen_picture(screen));
    }
    line_hang_up();
    return 0;
}
