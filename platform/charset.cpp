// platform/charset.cpp - the caller's terminal profiles: a state table over
// the door's output (plain bytes, acting controls, glyphs, escape sequences)
// and a table of UTF-8 lead bytes over the caller's input. The characters
// are the local screen's own table (terminal_unicode_of).
#include "platform/charset.h"

#include <cstring>

#include "platform/state_table.h"
#include "platform/terminal.h"

namespace {

// ---- output --------------------------------------------------------------

enum OutState : uint8_t { ground, escape, csi };

using Action = void (*)(CharsetState& s, uint8_t c, std::string& to);

struct Transition {
    uint8_t first, last;
    Action act;
    OutState next;
};

struct Glyph {
    char bytes[3];
    uint8_t length;
};

void append_utf8(Glyph& g, uint32_t u) {
    if (u < 0x80) {
        g = {{char(u)}, 1};
    } else if (u < 0x800) {
        g = {{char(0xC0 | (u >> 6)), char(0x80 | (u & 0x3F))}, 2};
    } else {
        g = {{char(0xE0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3F)), char(0x80 | (u & 0x3F))}, 3};
    }
}

// Each CP437 byte as UTF-8, made once from the screen's table.
const Glyph* utf8_glyphs() {
    static const struct Table {
        Glyph g[256];
        Table() {
            for (int ch = 0; ch < 256; ++ch) append_utf8(g[ch], terminal_unicode_of(uint8_t(ch)));
        }
    } table;
    return table.g;
}

void pass(CharsetState&, uint8_t c, std::string& to) {
    to.push_back(char(c));
}

// A byte the screen shows as a character: NUL as a blank, the other control
// codes as their symbols (0x05 is a club), 127 and up from the table.
void glyph(CharsetState& s, uint8_t c, std::string& to) {
    if (s.profile == Charset::cp437) {
        to.push_back(char(c));
        return;
    }
    const Glyph& g = utf8_glyphs()[c];
    to.append(g.bytes, g.length);
}

void begin_csi(CharsetState& s, uint8_t c, std::string& to) {
    s.out_param = -1;
    s.out_lone_param = true;
    pass(s, c, to);
}

void digit(CharsetState& s, uint8_t c, std::string& to) {
    int p = (s.out_param < 0 ? 0 : s.out_param) * 10 + (c - '0');
    s.out_param = int16_t(p > 9999 ? 9999 : p);
    pass(s, c, to);
}

void not_lone(CharsetState& s, uint8_t c, std::string& to) {
    s.out_lone_param = false;
    pass(s, c, to);
}

// An ANSI-BBS terminal homes the cursor on a clear screen; a VT100-family
// one leaves it where it was.
void final_byte(CharsetState& s, uint8_t c, std::string& to) {
    pass(s, c, to);
    if (c == 'J' && s.out_param == 2 && s.out_lone_param && s.home_after_clear) to += "\x1b[H";
}

// First matching row wins. BEL, BS, TAB, LF, CR and ESC act; every other byte
// below 32, and 127 and up, is a glyph, inside a sequence too (the screen
// shows it there as well).
const Transition in_ground[] = {
    {0x1b, 0x1b, pass, escape}, {0x07, 0x0a, pass, ground},  {0x0d, 0x0d, pass, ground},
    {0x20, 0x7e, pass, ground}, {0x00, 0xff, glyph, ground},
};
const Transition in_escape[] = {
    {'[', '[', begin_csi, csi},  {0x1b, 0x1b, pass, escape},  {0x07, 0x0a, pass, escape},
    {0x0d, 0x0d, pass, escape},  {0x00, 0x1f, glyph, escape}, {0x20, 0x7e, pass, ground},
    {0x7f, 0xff, glyph, ground},
};
const Transition in_csi[] = {
    {'0', '9', digit, csi},     {0x20, 0x3f, not_lone, csi}, {0x40, 0x7e, final_byte, ground},
    {0x1b, 0x1b, pass, escape}, {0x07, 0x0a, pass, csi},     {0x0d, 0x0d, pass, csi},
    {0x00, 0x1f, glyph, csi},   {0x7f, 0xff, glyph, ground},
};

const StateTable<Transition> out_tables[] = {state_table(in_ground), state_table(in_escape),
                                             state_table(in_csi)};

// What in_ground passes unchanged: in cp437 everything but ESC.
bool passes_in_ground(const CharsetState& s, uint8_t c) {
    if (s.profile == Charset::cp437) return c != 0x1b;
    return (c >= 0x20 && c <= 0x7e) || (c >= 0x07 && c <= 0x0a) || c == 0x0d;
}

// ---- input ---------------------------------------------------------------

// The bytes that begin a well-formed UTF-8 character, with its length and the
// range its second byte must be in (no overlong forms, no surrogates, nothing
// above U+10FFFF); the bytes after the second are 0x80-0xBF.
struct Lead {
    uint8_t first, last;
    uint8_t length;
    uint8_t second_min, second_max;
    uint8_t value_mask;
};
const Lead leads[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF, 0x1F}, {0xE0, 0xE0, 3, 0xA0, 0xBF, 0x0F},
    {0xE1, 0xEC, 3, 0x80, 0xBF, 0x0F}, {0xED, 0xED, 3, 0x80, 0x9F, 0x0F},
    {0xEE, 0xEF, 3, 0x80, 0xBF, 0x0F}, {0xF0, 0xF0, 4, 0x90, 0xBF, 0x07},
    {0xF1, 0xF3, 4, 0x80, 0xBF, 0x07}, {0xF4, 0xF4, 4, 0x80, 0x8F, 0x07},
};

const Lead* lead_of(uint8_t c) {
    if (c < 0xC2) return nullptr;
    for (const Lead& l : leads) {
        if (c >= l.first && c <= l.last) return &l;
    }
    return nullptr;
}

bool acts(uint8_t c) {
    return (c >= 7 && c <= 10) || c == 13 || c == 27;
}

// How many bytes of the character that begins at `at` are there and fit; the
// whole length when it is complete.
int well_formed_part(const Lead& lead, const uint8_t* at, int available) {
    int have = 1;
    while (have < lead.length && have < available) {
        uint8_t lo = have == 1 ? lead.second_min : 0x80;
        uint8_t hi = have == 1 ? lead.second_max : 0xBF;
        if (at[have] < lo || at[have] > hi) break;
        ++have;
    }
    return have;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Equal without regard to case; `want` is in lower case.
bool same_letters(std::string_view text, std::string_view want) {
    if (text.size() != want.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != want[i]) return false;
    }
    return true;
}

}  // namespace

bool charset_named(std::string_view name, Charset& profile) {
    if (same_letters(name, "cp437")) {
        profile = Charset::cp437;
    } else if (same_letters(name, "utf8") || same_letters(name, "utf-8")) {
        profile = Charset::utf8;
    } else {
        return false;
    }
    return true;
}

// Families by the start of the name (xterm-256color, screen.xterm-new,
// putty-256color, rxvt-unicode), a few names whole.
Charset charset_for_terminal(std::string_view terminal_type) {
    static const std::string_view families[] = {
        "xterm",     "screen", "tmux",  "rxvt",    "putty",  "konsole", "gnome",
        "linux",     "vt100",  "vt102", "vt220",   "vt320",  "vt420",   "vt520",
        "alacritty", "kitty",  "foot",  "wezterm", "mlterm", "st-"};
    for (std::string_view f : families) {
        if (terminal_type.size() >= f.size() && same_letters(terminal_type.substr(0, f.size()), f))
            return Charset::utf8;
    }
    return same_letters(terminal_type, "st") ? Charset::utf8 : Charset::cp437;
}

bool charset_auto_named(std::string_view name) {
    return same_letters(name, "auto");
}

bool charset_home_setting(const char* value) {
    return !(value && same_letters(value, "off"));
}

void charset_restart(CharsetState& s) {
    s.out_state = ground;
    s.out_param = -1;
    s.out_lone_param = true;
    s.held_count = 0;
}

bool charset_changes_output(const CharsetState& s) {
    return !s.off && (s.profile == Charset::utf8 || s.home_after_clear);
}

void charset_encode(CharsetState& s, const uint8_t* bytes, int count, std::string& to) {
    if (!charset_changes_output(s)) {
        if (count > 0) to.append(reinterpret_cast<const char*>(bytes), size_t(count));
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        if (s.out_state == ground) {
            // A run that the ground state passes as it is goes in one piece;
            // in cp437 that is everything up to the next ESC.
            int end = i;
            if (s.profile == Charset::cp437) {
                const void* esc = std::memchr(bytes + i, 0x1b, size_t(count - i));
                end = esc ? int(static_cast<const uint8_t*>(esc) - bytes) : count;
            } else {
                while (end < count && passes_in_ground(s, bytes[end])) ++end;
            }
            if (end > i) {
                to.append(reinterpret_cast<const char*>(bytes + i), size_t(end - i));
                i = end - 1;
                continue;
            }
        }
        const Transition* row = state_row(out_tables[s.out_state], c);
        if (!row) continue;
        row->act(s, c, to);
        s.out_state = row->next;
    }
}

int charset_held(const CharsetState& s) {
    return s.held_count;
}

int charset_cp437_of(uint32_t unicode) {
    if (unicode >= 32 && unicode < 127) return int(unicode);
    for (int ch = 1; ch < 256; ++ch) {
        if ((ch < 32 || ch >= 127) && !acts(uint8_t(ch)) &&
            terminal_unicode_of(uint8_t(ch)) == unicode)
            return ch;
    }
    return -1;
}

int charset_decode(CharsetState& s, uint8_t* bytes, int count) {
    if (s.off) return count;
    if (s.held_count > 0) {
        std::memmove(bytes + s.held_count, bytes, size_t(count));
        std::memcpy(bytes, s.held, s.held_count);
        count += s.held_count;
        s.held_count = 0;
    }
    // Output never runs ahead of input, so the bytes are rewritten in place.
    int out = 0;
    for (int i = 0; i < count;) {
        const Lead* lead = lead_of(bytes[i]);
        if (!lead) {
            bytes[out++] = bytes[i++];
            continue;
        }
        int have = well_formed_part(*lead, bytes + i, count - i);
        if (have == lead->length) {
            uint32_t u = bytes[i] & lead->value_mask;
            for (int k = 1; k < have; ++k) u = (u << 6) | (bytes[i + k] & 0x3F);
            int ch = charset_cp437_of(u);
            bytes[out++] = ch < 0 ? uint8_t('?') : uint8_t(ch);
            i += have;
        } else if (i + have == count && s.profile == Charset::utf8) {
            s.held_count = uint8_t(have);
            std::memcpy(s.held, bytes + i, size_t(have));
            i = count;
        } else {
            bytes[out++] = bytes[i++];  // a lone byte; what follows is read afresh
        }
    }
    return out;
}

// ---- cursor-position reports ---------------------------------------------

namespace {

enum ReportState : uint8_t { r_ground, r_escape, r_bracket, r_row, r_column_start, r_column };

// An action takes the byte, or gives false: the report breaks off there, what
// it held passes as the caller's, and the byte is read again from the ground.
using ReportAction = bool (*)(CursorReportReader& r, uint8_t c, std::string& passed);

struct ReportRow {
    uint8_t first, last;
    ReportAction act;
    ReportState next;
};

bool r_pass(CursorReportReader&, uint8_t c, std::string& passed) {
    passed.push_back(char(c));
    return true;
}

bool r_hold(CursorReportReader& r, uint8_t c, std::string&) {
    r.held[r.held_count++] = c;
    return true;
}

bool r_start(CursorReportReader& r, uint8_t c, std::string& passed) {
    r.number[0] = r.number[1] = 0;
    r.digits = 0;
    return r_hold(r, c, passed);
}

// Four digits at most: no screen has more rows or columns.
bool r_digit(CursorReportReader& r, uint8_t c, std::string& passed) {
    if (r.digits == 4) return false;
    int which = r.state == r_bracket || r.state == r_row ? 0 : 1;
    r.number[which] = uint16_t(r.number[which] * 10 + (c - '0'));
    ++r.digits;
    return r_hold(r, c, passed);
}

bool r_separator(CursorReportReader& r, uint8_t c, std::string& passed) {
    r.digits = 0;
    return r_hold(r, c, passed);
}

bool r_report(CursorReportReader& r, uint8_t, std::string&) {
    if (r.reports < 2) {
        r.rows[r.reports] = r.number[0];
        r.columns[r.reports] = r.number[1];
    }
    ++r.reports;
    r.held_count = 0;
    return true;
}

bool r_break(CursorReportReader&, uint8_t, std::string&) {
    return false;
}

const ReportRow report_ground[] = {{0x1b, 0x1b, r_start, r_escape}, {0x00, 0xff, r_pass, r_ground}};
const ReportRow report_escape[] = {{'[', '[', r_hold, r_bracket}, {0x00, 0xff, r_break, r_ground}};
const ReportRow report_bracket[] = {{'0', '9', r_digit, r_row}, {0x00, 0xff, r_break, r_ground}};
const ReportRow report_row[] = {{'0', '9', r_digit, r_row},
                                {';', ';', r_separator, r_column_start},
                                {0x00, 0xff, r_break, r_ground}};
const ReportRow report_column_start[] = {{'0', '9', r_digit, r_column},
                                         {0x00, 0xff, r_break, r_ground}};
const ReportRow report_column[] = {
    {'0', '9', r_digit, r_column}, {'R', 'R', r_report, r_ground}, {0x00, 0xff, r_break, r_ground}};

const StateTable<ReportRow> report_tables[] = {
    state_table(report_ground), state_table(report_escape),       state_table(report_bracket),
    state_table(report_row),    state_table(report_column_start), state_table(report_column)};

}  // namespace

void cursor_reports_release(CursorReportReader& r, std::string& passed) {
    passed.append(reinterpret_cast<const char*>(r.held), r.held_count);
    r.held_count = 0;
    r.state = r_ground;
}

void cursor_reports_read(CursorReportReader& r, const uint8_t* bytes, int count,
                         std::string& passed) {
    for (int i = 0; i < count; ++i) {
        uint8_t c = bytes[i];
        const ReportRow* row = state_row(report_tables[r.state], c);
        if (!row->act(r, c, passed)) {
            cursor_reports_release(r, passed);
            row = state_row(report_tables[r_ground], c);
            row->act(r, c, passed);
        }
        r.state = row->next;
    }
}

const char* const charset_probe = "\x1b[s\x1b[6n\xe2\x96\x91\x1b[6n";

bool charset_from_reports(const CursorReportReader& r, Charset& profile) {
    if (r.reports < 2 || r.rows[0] != r.rows[1]) return false;
    int moved = r.columns[1] - r.columns[0];
    if (moved == 3) {
        profile = Charset::cp437;
    } else if (moved == 1 || moved == 2) {
        profile = Charset::utf8;
    } else {
        return false;
    }
    return true;
}

std::string charset_probe_erase(const CursorReportReader& r) {
    if (r.reports == 0 || r.rows[0] == 0 || r.columns[0] == 0) return "\x1b[u\x1b[K";
    return "\x1b[" + std::to_string(r.rows[0]) + ";" + std::to_string(r.columns[0]) + "H\x1b[K";
}
