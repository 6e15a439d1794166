// tests/support/prompt_door.h - a local door on the fake clock, ready at a
// prompt, with what the caller is shown captured through the debug log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// Resets the door to a local caller with 60 minutes left at 10:00:00 on the
// fake clock: no ANSI, no local screen copy, empty command line and
// type-ahead, keyboard time-out off, page length 23.
void reset_prompt_door();

// Minutes the caller has left from now on (the allowance is set to match).
void set_minutes_left(int minutes);

// Seconds of the fake clock since the reset.
int fake_seconds_elapsed();

// Opens the debug log on a scratch file; text() closes it and gives all that
// was shown since, escapes included. Prompts of prompt_line never reach it.
struct ShownText {
    ShownText();
    ~ShownText();
    std::string text();
    ScratchDir dir;
    bool open = false;
};

// Binds the sysop's input file to a scratch file holding these keys.
void feed_input_file(const ScratchDir& dir, const std::string& keys);

// How often a text occurs.
int count_of(const std::string& text, const std::string& what);

// Keys that reach the door one at a time, each when it is about to block
// for the next: from the sysop's keyboard, or from the caller on the far end
// of the line (caller_fd). When the script has run out the caller is logged
// off, so that a wait that should have ended still ends.
class KeyScript {
   public:
    KeyScript();
    ~KeyScript();
    KeyScript& keys(const std::string& typed);        // the sysop types
    KeyScript& key(uint8_t ascii, uint8_t scan = 0);  // one sysop key (0, scan: extended)
    KeyScript& caller(const std::string& typed);      // the caller types
    KeyScript& hang_up();                             // the caller's end closes
    bool ran_out() const;
    int caller_fd = -1;

   private:
    struct Step {
        char source;  // k keyboard, c caller, h hang-up
        std::string bytes;
        uint8_t scan;
    };
    static void feed();
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool ran_out_ = false;
};
