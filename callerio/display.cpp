// callerio/display.cpp - display files: the graphics and language variants,
// the block reader, $-macros, the "More:" page test and the one-line
// prompts that vanish once answered.
#include "callerio/display.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "support/dos_file.h"
#include "support/utilities.h"
#include "sysop/node_list.h"
#include "sysop/sysop_keys.h"

constexpr uint8_t ctrl_z = 26;
constexpr int piece_length = 128;

// The first candidate that exists: graphics variants first when the caller
// has ANSI, then the language variant, then the name itself.
static bool find_variant(std::string_view name, Text<50>& found) {
    Text<50> base = name;
    Text<50> candidates[4];
    int n = 0;
    if (door.ansi_graphics) {
        candidates[n++] = base + "G" + door.language;
        candidates[n++] = base + "G";
    }
    candidates[n++] = base + door.language;
    candidates[n++] = base;
    for (int i = 0; i < n; ++i) {
        // With no language the variants repeat: each name is looked for once.
        if (i > 0 && candidates[i] == candidates[i - 1]) continue;
        if (dos_exists(candidates[i])) {
            found = candidates[i];
            return true;
        }
    }
    return false;
}

// A clear-screen or restore-cursor escape at the start of a line gives the
// whole screen back to the file and starts a new page.
static bool starts_new_screen(const Text<255>& line) {
    return line.length() >= 4 && line.byte(0) == 27 && line[1] == '[' &&
           (line[3] == 'J' || line[2] == 'u');
}

// A file that clears the screen while the status line is in use gets the
// sysop's two rows back at once, not at the next periodic redraw; the caller
// is sent the same bytes either way.
static void show_line(Text<255>& line, bool& macro_sign) {
    if (macro_sign) expand_macros(line);
    macro_sign = false;
    bool status_was_shown = status_line_shown;
    bool new_screen = starts_new_screen(line);
    if (new_screen) {
        full_window();
        status_line_shown = false;
        line_counter = 0;
    }
    disp(line);
    if (new_screen && status_was_shown) show_status_line(0);
    line.clear();
}

static void show_plain_line(Text<255>& line) {
    if (line.first() == ';') line.set(0, ' ');
    displn(line);
    line.clear();
}

// The first LF, CR or ^Z at or after `from`, else `limit`: sixteen bytes at a
// time where the machine has the vectors, then eight at a time, since a list
// is mostly ordinary bytes. `macro_sign` is set when a "$" came before it, so
// that only a line that has one is searched for macros.
static int32_t line_stop(const uint8_t* bytes, int32_t from, int32_t limit, bool& macro_sign) {
    int32_t at = from;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(10), cr = _mm_set1_epi8(13), eof = _mm_set1_epi8(ctrl_z);
    const __m128i dollar = _mm_set1_epi8('$');
    for (; at + 16 <= limit; at += 16) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, lf), _mm_cmpeq_epi8(w, cr)),
                                     _mm_cmpeq_epi8(w, eof));
        unsigned found = unsigned(_mm_movemask_epi8(stops));
        unsigned signs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(w, dollar)));
        if (found != 0) {
            int stop = std::countr_zero(found);
            if ((signs & ((1u << stop) - 1)) != 0) macro_sign = true;
            return at + stop;
        }
        if (signs != 0) macro_sign = true;
    }
#endif
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    auto has = [](uint64_t w, uint8_t b) {
        uint64_t x = w ^ (ones * b);
        return (x - ones) & ~x & highs;
    };
    while (at + 8 <= limit) {
        uint64_t w;
        std::memcpy(&w, bytes + at, 8);
        if (has(w, 10) | has(w, 13) | has(w, ctrl_z)) break;
        if (has(w, '$')) macro_sign = true;
        at += 8;
    }
    for (; at < limit && bytes[at] != 10 && bytes[at] != 13 && bytes[at] != ctrl_z; ++at)
        if (bytes[at] == '$') macro_sign = true;
    return at;
}

static void show_file(std::string_view name, bool plain) {
    if (more_check()) return;
    Text<50> file;
    if (!find_variant(name, file)) return;
    DosHandle h = dos_open(file, 0);
    if (h < 0) return;
    color_default();

    // Read in blocks of 32 KiB: a long list costs few system calls. On the
    // stack: a sysop key during the display may show another file.
    uint8_t block[32768];
    Text<255> line;
    bool macro_sign = false;  // the line has a "$"
    bool done = false;
    while (!done) {
        block[0] = ctrl_z;
        int32_t got = dos_read(h, block, sizeof block);
        // An empty or failed read leaves the ^Z in place: the end of the file.
        if (got <= 0) {
            block[0] = ctrl_z;
            got = 1;
        }
        for (int32_t i = 0; i < got && !done; ++i) {
            uint8_t b = block[i];
            last_colour.clear();
            if (b == 10) continue;
            if (b == 13) {
                if (plain) {
                    show_plain_line(line);
                    macro_sign = false;
                } else {
                    show_line(line, macro_sign);
                    newline();
                }
                done = more_check();
            } else if (b == ctrl_z) {
                show_line(line, macro_sign);
                done = true;
            } else {
                // The ordinary bytes that follow join the line in one go.
                int32_t limit = i + (piece_length - line.length());
                if (limit > got) limit = got;
                if (b == '$') macro_sign = true;
                int32_t end = line_stop(block, i + 1, limit, macro_sign);
                line.append_other(
                    std::string_view(reinterpret_cast<const char*>(block + i), size_t(end - i)));
                i = end - 1;
                if (line.length() == piece_length) show_line(line, macro_sign);
            }
        }
    }
    show_line(line, macro_sign);
    dos_close(h);
    show_status_line(0);
}

void display_file(std::string_view name) {
    show_file(name, false);
}

void display_plain_file(std::string_view name) {
    show_file(name, true);
}

// The macros in the order they are replaced.
static const char* const macro_names[13] = {"$C$",     "$B$",       "$N$",    "$R$",     "$@$",
                                            "$FIRST$", "$SCRATCH$", "$MAIL$", "$SYSOP$", "$NAME$",
                                            "$CONF$",  "$TIME$",    "$NODE$"};

bool is_display_macro(std::string_view text) {
    for (const char* name : macro_names) {
        if (text == name) return true;
    }
    return false;
}

void expand_macros(Text<255>& line) {
    if (line.find("$") < 0) return;
    for (int i = 0; i < 13; ++i) {
        const char* const* names = macro_names;
        if (line.find(names[i]) < 0) continue;
        Text<65> value;
        switch (i) {
            case 0:
                value = sys_text(door.pcb_sys, pcbsys::connect_speed, 5);
                break;
            case 1:
                value = sys_text(door.pcb_sys, pcbsys::port_speed, 5);
                break;
            case 2:
                value = int_text(int16_t(door.com_port + 1));
                break;
            case 3:
                value = door.result_file;
                break;
            case 4:
                value = "@" + door.system_dir + "\\$DOOR.NAM";
                break;
            case 5:
                value = door.first_name;
                break;
            case 6:
                value = door.scratch_file;
                break;
            case 7:
                value = door.mail_file;
                break;
            case 8:
                value = door.dat.sysop_name;
                break;
            case 9:
                value = door.caller_name;
                break;
            case 10:
                value = int_text(door.user.bytes[userrec::conference_number]);
                break;
            case 11:
                value = int_text(minutes_left());
                break;
            default:
                value = door.dat.node_text;
                break;
        }
        replace_text(line, names[i], value);
    }
}

bool more_check() {
    check_time_limit();
    if (door.logged_off || line_counter >= 2000) return true;
    if (door.nonstop_param) return false;
    int length = page_length(door.user);
    // Most lines end no page: the command line is kept only for the prompt.
    if (!(line_counter > length && length > 10)) return false;
    Text<255> saved_cmdline = cmdline;
    Text<255> saved_par = par;
    int16_t saved_parn = parn;
    bool stop = false;
    for (;;) {
        show_time_left(false);
        prompt_line("More:", "(Enter) or (Y)es, (N)o, (NS)non-stop? ");
        line_counter = 1;
        get_nextpar();
        if (par.first() == 'N' || door.logged_off) {
            if (par[1] == 'S') {
                line_counter = -30000;
            } else {
                line_counter = 2000;
                stop = true;
            }
            break;
        }
        if (par.empty() || par.first() == 'Y') break;
        if (par.first() == 'F') flag_files();
    }
    cmdline = saved_cmdline;
    par = saved_par;
    parn = saved_parn;
    return stop;
}

// The prompt never reaches the printer or the debug log. Their switches are
// left alone, so an Alt-P or Alt-F pressed while it waits takes effect.
void prompt_line(std::string_view prompt, std::string_view help) {
    Text<80> p = prompt;
    Text<80> h = help;
    bool paused_before = log_copies_paused;
    log_copies_paused = true;
    show_prompt(p, h);
    read_cmdline(h.length() + p.length() + 12);
    line_counter = 1;
    log_copies_paused = paused_before;
}

void press_enter() {
    newline();
    prompt_line("Press (Enter) to continue:", "");
    par.clear();
    cmdline.clear();
}
