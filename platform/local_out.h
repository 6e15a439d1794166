// platform/local_out.h - the sysop's screen never holds the call: a write to
// the door's terminal or to descriptor 1 that may block is given about a
// second; a screen that takes nothing then is dropped for a spell, looked at
// again now and then, and joined again cleanly (the terminal redrawn whole,
// descriptor 1 from the next line on).
#pragma once

#include <cstddef>
#include <cstdint>

// The whole time a write to the local screen may take.
constexpr int local_out_bound_ms = 1000;
// How often a screen in a spell is looked at again, and the bound of the
// write that tries the way back (a screen that takes output again takes a
// screenful at once).
constexpr int local_out_retry_ms = 1000;
constexpr int local_out_rejoin_ms = 200;
// The rest of a line cut by a spell that descriptor 1 is given first on the
// way back; a longer line is ended there with CR LF.
constexpr size_t local_out_tail_capacity = 4096;

enum class LocalOutEnd : uint8_t {
    done,       // everything was written
    timed_out,  // the descriptor took nothing more within the bound
    full,       // ENOSPC or EDQUOT: a full disk, which may free up
    failed,     // any other error: the reader gone (EPIPE), a terminal hung up
};

struct LocalOutResult {
    size_t written = 0;
    LocalOutEnd end = LocalOutEnd::done;
};

// Writes all count bytes to fd unless bound_ms pass first (a blocking write
// is broken off then); a signal meanwhile does not end it.
LocalOutResult local_out_bounded_write(int fd, const char* bytes, size_t count, int bound_ms);

// Around code that writes to fd on its own (ncurses): if bound_ms pass
// before local_out_guard_end, fd becomes /dev/null at once, so that the write
// under way returns and the rest goes nowhere; local_out_guard_end says
// whether that happened.
void local_out_guard_begin(int fd, int bound_ms);
bool local_out_guard_end();

// fd becomes /dev/null (what is written to it goes nowhere); false when it
// could not.
bool local_out_discard(int fd);

// Whether fd takes output now, without waiting.
bool local_out_ready(int fd);

// The local copy on descriptor 1 when the door draws no terminal. A
// descriptor that takes nothing within the bound, or a full disk, starts a
// spell: the copy's bytes are dropped (the rest of a line that the reader got
// in part is kept), and about once a second the descriptor is tried again.
// On the way back the reader first gets the rest of that line, then the copy
// from the next line start on (CR or LF end a line). A reader that is gone
// (EPIPE) is dropped for the rest of the run.
void local_out_copy(const char* bytes, size_t count);
// A fresh start for descriptor 1 (also looked at again).
void local_out_reset();
bool local_out_copy_stalled();

// Which screen began a spell since last asked: each spell is told once.
enum class LocalSpell : uint8_t { none, terminal, copy };
void local_out_note_spell(LocalSpell which);
LocalSpell local_out_take_spell();
