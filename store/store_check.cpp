// store/store_check.cpp - corvstr --check: reads the store with the door's
// own readers (the configuration, CORVHOST.CNF, the drop files, PCBOARD.DAT),
// looks at every file and directory a call needs, as the user the check runs
// as, and reports what would stop or spoil a call. It opens files for reading
// only and starts neither the console nor a line.
#include "store/store_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "callerio/display.h"
#include "host/door_state.h"
#include "host/drop_bridge.h"
#include "host/drop_files.h"
#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/user_record.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"
#include "store/store_config.h"
#include "support/dos_file.h"
#include "support/utilities.h"

// Findings go through these helpers and not straight into the list, because the exit code and the
// closing line are made from the counters. A line of 0 means that the finding belongs to the file
// as a whole.
void check_error(CheckReport& report, const std::string& file, int line, const std::string& text) {
    report.findings.push_back({file, line, CheckLevel::error, text});
    ++report.errors;
}

void check_warning(CheckReport& report, const std::string& file, int line,
                   const std::string& text) {
    report.findings.push_back({file, line, CheckLevel::warning, text});
    ++report.warnings;
}

// Notes have no counter, so a report that holds nothing else still ends with exit code 0 and the
// "sound" line.
void check_note(CheckReport& report, const std::string& file, int line, const std::string& text) {
    report.findings.push_back({file, line, CheckLevel::note, text});
}

namespace {

// The backslash the door adds to a directory line that ends in a slash is
// not shown: "DEPT1/\dept.scr" as "DEPT1/dept.scr".
std::string without_added_backslash(std::string text) {
    // The search resumes at the slash itself, not behind it, so several backslashes after one
    // slash go one by one until none follows it.
    for (size_t at = text.find("/\\"); at != std::string::npos; at = text.find("/\\", at))
        text.erase(at + 1, 1);
    return text;
}

// "../PCB\PCBOARD.SYS" as "../PCB/PCBOARD.SYS": a Unix name the door joined
// a file to.
std::string as_written(std::string name) {
    name = without_added_backslash(name);
    // A name without a slash is taken as a DOS name and keeps its backslashes: C:\PCB\PCBOARD.SYS
    // stays as it is.
    if (name.find('/') == std::string::npos) return name;
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

}  // namespace

std::string check_finding_text(const CheckFinding& f) {
    std::string where = as_written(f.file);
    if (f.line > 0) where += ":" + std::to_string(f.line);
    const char* level = f.level == CheckLevel::error     ? ": error: "
                        : f.level == CheckLevel::warning ? ": warning: "
                                                         : ": note: ";
    return where + level + without_added_backslash(f.text);
}

// Errors outrank warnings: one error and five warnings give 2, five warnings alone give 1.
// check_main also returns 2 for a wrong command line.
int check_exit_code(const CheckReport& report) {
    return report.errors > 0 ? 2 : report.warnings > 0 ? 1 : 0;
}

namespace {

// The longest a display file's name may be: display_file cuts it there.
constexpr size_t display_name_limit = 50;
// How much of a screen is looked at.
constexpr size_t screen_read_limit = 1 << 20;

// ---- screens -------------------------------------------------------------

// The length of the well-formed UTF-8 character of two or more bytes at `at`,
// 0 when none begins there.
size_t utf8_length(std::string_view bytes, size_t at) {
    // The cast matters where char is signed: byte C3 would otherwise be negative and fail the
    // range tests. Lead bytes C0 and C1 could begin nothing but overlong forms, and F5 and up lie
    // past the last Unicode character, so they get 0 like a stray continuation byte.
    uint8_t c = uint8_t(bytes[at]);
    size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    // Also guards the reads below: a character cut off by the end of the bytes counts as not well
    // formed.
    if (length == 0 || at + length > bytes.size()) return 0;
    uint8_t second = uint8_t(bytes[at + 1]);
    // Four lead bytes narrow the range of the second byte: E0 and F0 to shut out overlong forms,
    // ED to shut out surrogates, F4 to stay within U+10FFFF. So E0 80 80 gives 0, while C3 A9
    // passes with the plain range 80 to BF and gives 2.
    uint8_t low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    uint8_t high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if ((uint8_t(bytes[at + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Digits, blanks and points are left out, so a price such as $5.00 in a screen is not taken for
// the start of a macro.
bool macro_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@';
}

std::string upper(std::string_view text) {
    std::string u(text);
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return u;
}

}  // namespace

// Goes over the bytes once. Macro warnings are reported as they are met; line ends and UTF-8 are
// counted with the line of their first occurrence and reported once at the end, so a screen with
// hundreds of such lines gives one finding for each kind.
void check_screen_bytes(std::string_view bytes, const std::string& name, CheckReport& report) {
    // Lines as an editor counts them: by LF, or by CR in a file without LF.
    bool has_lf = bytes.find('\n') != std::string_view::npos;
    char line_end = has_lf ? '\n' : '\r';
    int line = 1;
    int bare_lf_line = 0, bare_lf_count = 0;
    int utf8_line = 0, utf8_count = 0, other_high = 0;
    std::string utf8_example;
    std::vector<std::string> unknown;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        // Runs before the line counter moves, so the number kept is that of the line this LF ends.
        // An LF as the very first byte has nothing before it and counts as bare.
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            if (bare_lf_count++ == 0) bare_lf_line = line;
        }
        if (uint8_t(c) >= 0x80) {
            size_t length = utf8_length(bytes, i);
            if (length == 0) {
                // One high byte that is no part of UTF-8 is enough to drop the UTF-8 warning
                // below.
                ++other_high;
            } else {
                if (utf8_count++ == 0) {
                    utf8_line = line;
                    utf8_example = std::string(bytes.substr(i, length));
                }
                // Steps over the continuation bytes; the loop's own ++i does the last step.
                // Without this they would be met as stray high bytes, raise other_high and silence
                // the warning.
                i += length - 1;
            }
        } else if (c == '$') {
            // Looks for one to eight macro letters closed by a dollar sign. In "$abc$" at position
            // 0, end stops at 4 and the macro is the five bytes from 0 to 4. Without the closing
            // sign the dollar is plain text and the scan goes on at the next byte.
            size_t end = i + 1;
            while (end < bytes.size() && end - i <= 8 && macro_letter(bytes[end])) ++end;
            if (end > i + 1 && end < bytes.size() && bytes[end] == '$') {
                std::string macro(bytes.substr(i, end - i + 1));
                bool seen = false;
                // Each unknown macro is reported once for a screen, at the line where it first
                // stands. The comparison is exact, so $Name$ and $NAME$ count as two.
                for (const std::string& u : unknown) seen = seen || u == macro;
                if (!is_display_macro(macro) && !seen) {
                    unknown.push_back(macro);
                    std::string upper_macro = upper(macro);
                    // Tells a real macro in the wrong case from a name that does not exist, so
                    // that the warning can give the spelling that works.
                    if (is_display_macro(upper_macro)) {
                        check_warning(report, name, line,
                                      macro + " is shown as it is: macros are upper case (" +
                                          upper_macro + ")");
                    } else {
                        check_warning(report, name, line,
                                      "unknown macro " + macro + " is shown as it is");
                    }
                }
                i = end - 1;  // the closing $ may open the next one
            }
        }
        if (c == line_end) ++line;
    }
    // The two messages part a file with no CR at all, where every line end is affected, from a
    // mixed one, where some are.
    if (bare_lf_count > 0) {
        check_warning(report, name, bare_lf_line,
                      has_lf && bytes.find('\r') == std::string_view::npos
                          ? "LF line ends without CR: the screen shows as one long line "
                            "(unix2dos)"
                          : "a line ends in LF without CR: it runs on into the next");
    }
    // Code page 437 art can contain pairs that look like UTF-8: a box's top right corner, C4 BF,
    // is one. The run of C4 before it is not well formed, so other_high is above 0 and the screen
    // passes without a warning.
    if (utf8_count > 0 && other_high == 0) {
        check_warning(report, name, utf8_line,
                      "UTF-8 text (\"" + utf8_example +
                          "\"): screens are code page 437, each byte a character (iconv -f "
                          "UTF-8 -t CP437)");
    }
}

namespace {

// The value of one base64 digit, 0 to 63, or -1 for any other character. The equals sign gives -1
// too, so padding must be taken off before the digits are tested.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Checks the form without decoding: one line of base64, with or without padding, that stands for
// exactly 32 bytes. On false, why holds the end of a sentence whose beginning the caller supplies;
// on true it is left as it was.
bool order_key_well_formed(std::string_view bytes, std::string& why) {
    std::string_view line = bytes;
    // Takes off at most one line end, LF, CR or CR LF. A second one stays in the line and is
    // refused below as more than one line.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
        why = "is empty";
        return false;
    }
    if (line.find_first_of("\r\n") != std::string_view::npos) {
        why = "holds more than one line";
        return false;
    }
    size_t padding = 0;
    // Removed and counted before the alphabet test. An equals sign in the middle stays in the line
    // and makes the key fail as not base64.
    while (!line.empty() && line.back() == '=') {
        line.remove_suffix(1);
        ++padding;
    }
    for (char c : line) {
        if (base64_value(c) < 0) {
            why = "is not base64";
            return false;
        }
    }
    size_t bits = line.size() * 6;
    // Six bits left over mean a last digit that adds no whole byte: 41 digits are 246 bits, and
    // 246 % 8 = 6. Padding may be absent, but when present it must fill a group of four: 43 digits
    // and one sign make 44.
    if (bits % 8 >= 6 || (padding > 0 && (line.size() + padding) % 4 != 0)) {
        why = "is not base64";
        return false;
    }
    // 43 digits are 258 bits, and 258 / 8 = 32 with two bits over, so the key passes. 42 digits
    // are 252 bits, which is 31 bytes, and that number goes into the message.
    if (bits / 8 != 32) {
        why = "holds " + std::to_string(bits / 8) + " bytes; a public key has 32";
        return false;
    }
    return true;
}

namespace {

// ---- files as the door names them ----------------------------------------

struct Check {
    // A reference to the caller's report, so the findings of the helpers that take a Check land
    // there directly. The report must outlive the Check.
    CheckReport& report;
    std::string config;      // the configuration file's name as given
    // Empty when the configuration was named without a directory; names joined to it are then
    // looked up in the current directory.
    std::string config_dir;  // its directory, as the door joins names to it
};

// False means that the file could not be opened, and bytes is then left alone. A failed read ends
// the loop like the end of the file, with what came before it kept. The limit is tested after a
// whole block, so bytes may come out longer than it: callers must not take it as a maximum size.
bool read_bytes(std::string_view dos_name, std::string& bytes, size_t limit = screen_read_limit) {
    DosHandle h = dos_open(dos_name, 0);
    if (h < 0) return false;
    bytes.clear();
    char block[32768];
    for (;;) {
        int32_t got = dos_read(h, block, sizeof block);
        if (got <= 0) break;
        bytes.append(block, size_t(got));
        if (bytes.size() >= limit) break;
    }
    dos_close(h);
    return true;
}

std::string host_of(std::string_view dos_name) {
    return host_path(dos_name);
}

// The directory part of a DOS or Unix name, up to and with its separator.
std::string directory_part(std::string_view name) {
    // "../store.cfg" gives "../", "C:store.cfg" gives "C:" and "store.cfg" gives an empty string,
    // so the result can be put straight before another file name.
    size_t slash = name.find_last_of("/\\");
    if (slash == std::string_view::npos)
        return name.size() >= 2 && name[1] == ':' ? std::string(name.substr(0, 2)) : "";
    return std::string(name.substr(0, slash + 1));
}

// Whether the door's user may make or rewrite the file: the file writable
// when it is there, else its directory.
bool may_write(std::string_view dos_name, bool& exists) {
    std::string path = host_of(dos_name);
    // Anything found under the name counts as there, a directory too. The caller uses the flag to
    // choose between "cannot write" and "cannot create".
    exists = path_kind(path) != PathKind::missing;
    if (exists) return host_may(path, false, true, false);
    std::string dir = directory_part(path);
    if (dir.empty()) dir = ".";
    // The three flags ask for reading, writing and executing. For a directory the last is the
    // right to enter it, and making a file there needs both that and writing.
    return host_may(dir, false, true, true);
}

// A file the door writes during a call, as an error when it cannot.
void writable(Check& c, const std::string& file, int line, std::string_view dos_name,
              const std::string& what) {
    bool exists = false;
    if (may_write(dos_name, exists)) return;
    check_error(c.report, file, line,
                std::string(exists ? "cannot write " : "cannot create ") + std::string(dos_name) +
                    " (" + what + ")");
}

// A screen: found (the door's name, cut as display_file cuts it), readable,
// its bytes sound; its graphics variant too. Returns whether it is there.
bool screen(Check& c, const std::string& file, int line, const std::string& dos_name,
            bool missing_is_error, const std::string& missing_means) {
    // The lookup uses the name after the cut, because that is the file the door would open. The
    // messages keep the full name.
    Text<50> name = dos_name;
    bool cut = dos_name.size() > display_name_limit;
    if (!dos_exists(name)) {
        std::string text = dos_name + " is missing: " + missing_means;
        if (cut) text = dos_name + " is longer than the door's 50 characters for a file name";
        // A cut name that leads nowhere is an error even for an optional screen: the file may well
        // be there, but the door cannot reach it by this name.
        if (missing_is_error || cut) {
            check_error(c.report, file, line, text);
        } else {
            check_warning(c.report, file, line, text);
        }
        return false;
    }
    std::string bytes;
    if (!host_may(host_of(name), true, false, false) || !read_bytes(name, bytes)) {
        check_error(c.report, file, line, dos_name + " cannot be read");
        // True although nothing was checked: the result says that the file is there, not that it
        // is sound.
        return true;
    }
    check_screen_bytes(bytes, dos_name, c.report);
    // The variant's name is the screen's with a G behind it, as dept.scrG for dept.scr. It is
    // optional, so one that is absent, too long in name or unreadable brings no finding.
    std::string graphics = dos_name + "G";
    if (graphics.size() <= display_name_limit && dos_exists(graphics) &&
        read_bytes(graphics, bytes))
        check_screen_bytes(bytes, graphics, c.report);
    return true;
}

// ---- the configuration file ----------------------------------------------

// The lengths of the file's lines as the door's line reader meets them (LF
// ends a line, CR is dropped, ^Z ends the file).
bool line_lengths(const std::string& config, std::vector<size_t>& lengths) {
    HandleText f;
    assign_handle_text(f, config);
    if (text_open_read(f) != 0) return false;
    size_t length = 0;
    bool open_line = false;
    for (int ch = text_read_char(f); ch >= 0; ch = text_read_char(f)) {
        open_line = true;
        if (ch == '\n') {
            lengths.push_back(length);
            length = 0;
            open_line = false;
        } else if (ch != '\r') {
            ++length;
        }
    }
    // A last line without LF still counts, while an LF at the very end opens no further line:
    // "AB", CR, LF, "C" gives the lengths 2 and 1.
    if (open_line) lengths.push_back(length);
    text_close(f);
    return true;
}

std::string department_label(int i) {
    std::string name = store_config.departments[i].name.str();
    return "department " + std::to_string(i) + (name.empty() ? "" : " (" + name + ")");
}

// Compares the line lengths found in the file with the limits of the fields. The loaded values
// would not do, since a text that has been cut no longer shows that something was lost.
void check_config_lines(Check& c, const std::vector<size_t>& lengths) {
    // Turns a line number from 1 into an index from 0. A line past the end of the file has length
    // 0, so the length tests need no check of their own.
    auto length_of = [&](int line) { return line <= int(lengths.size()) ? lengths[line - 1] : 0; };
    for (int line = 1; line < department_count_line; ++line) {
        if (length_of(line) > size_t(config_line_limit))
            check_warning(c.report, c.config, line,
                          "the line is " + std::to_string(length_of(line)) +
                              " characters; the door reads the first 255");
    }
    for (int i = 0; i < 3; ++i) {
        size_t length = length_of(6 + i);
        // A line over 255 characters already has its warning from the loop above and gets no
        // second one. The limit differs by line: 79 characters fit in the first two title lines,
        // but in the third, of width 78, they bring a warning.
        if (length > size_t(title_line_widths[i]) && length <= size_t(config_line_limit))
            check_warning(c.report, c.config, 6 + i,
                          "the title line is " + std::to_string(length) +
                              " characters; the title screen shows the first " +
                              std::to_string(title_line_widths[i]));
    }
    if (card_orders_offered() && store_config.card_list.empty())
        check_warning(c.report, c.config, 13,
                      "card orders are taken, but the line names no card (M, V, A, D, S; N "
                      "turns the orders off)");
    for (int i = 1; i <= store_config.department_count; ++i) {
        // A department takes two lines after the count, name and then directory: department 1 has
        // the first and second line behind it, department 2 the third and fourth. check_department
        // reckons the directory line the same way.
        int name_line = department_count_line + 2 * i - 1, dir_line = name_line + 1;
        std::string label = department_label(i);
        if (name_line > int(lengths.size())) {
            check_error(c.report, c.config, name_line,
                        label + ": the file ends before its name and directory lines");
            // With the name line gone the directory line is gone too, so the one error covers
            // both.
            continue;
        }
        if (length_of(name_line) > size_t(department_name_limit)) {
            check_warning(c.report, c.config, name_line,
                          label + ": the name is " + std::to_string(length_of(name_line)) +
                              " characters; the menus show the first 30");
        } else if (store_config.departments[i].name.empty()) {
            check_warning(c.report, c.config, name_line,
                          "department " + std::to_string(i) + " has no name in the menu");
        }
        if (dir_line > int(lengths.size())) {
            check_error(c.report, c.config, dir_line,
                        label + ": no directory line; the door looks in \\, the root");
        } else if (length_of(dir_line) > size_t(department_directory_limit)) {
            check_error(c.report, c.config, dir_line,
                        label + ": the directory is " + std::to_string(length_of(dir_line)) +
                            " characters; the door keeps 40 and looks elsewhere");
        }
    }
}

// ---- departments ---------------------------------------------------------

void check_department(Check& c, int i) {
    // The first three tests each end the check, since in a directory that is missing, is something
    // else or cannot be entered, the later ones would just repeat the same trouble. A directory
    // without write access goes on, because its screens can still be read and looked at.
    int line = department_count_line + 2 * i;
    std::string label = department_label(i);
    std::string dir = store_config.departments[i].directory.str();
    std::string path = host_of(dir);
    PathKind entry = path_kind(path);
    if (entry == PathKind::missing) {
        check_error(c.report, c.config, line, label + ": the directory " + dir + " is missing");
        return;
    }
    if (entry != PathKind::directory) {
        check_error(c.report, c.config, line, label + ": " + dir + " is not a directory");
        return;
    }
    if (!host_may(path, true, false, true)) {
        check_error(c.report, c.config, line,
                    label + ": the directory " + dir + " cannot be read by this user");
        return;
    }
    if (!host_may(path, false, true, true))
        check_error(c.report, c.config, line,
                    label + ": this user cannot write in " + dir +
                        " (the download's ORDER.FRM and archive, ccorder.dat)");
    // The longest screen name here is describ.lst with 11 characters, 12 with its G: 38 + 12 = 50
    // just fits display_file, while a directory of 39 makes 51.
    if (dir.size() > 38 && dir.size() <= size_t(department_directory_limit))
        check_warning(c.report, c.config, line,
                      label + ": the directory is " + std::to_string(dir.size()) +
                          " characters with its closing backslash; keep it to 38, or the names "
                          "of its screens and their G variants do not fit in 50");

    screen(c, c.config, line, dir + "dept.scr", false, "the department's screen is left out");
    // The one screen here whose absence is an error, because it ends the call; without the others
    // the caller merely sees less.
    screen(c, c.config, line, dir + "describ.lst", true,
           "choice 3 (the download) ends the call, choice 1 shows nothing");
    screen(c, c.config, line, dir + "prices.lst", false, "choice 2 shows nothing");
    screen(c, c.config, line, dir + "howto.lst", false, "choice 4 shows nothing");

    if (card_orders_offered()) {
        std::string orders = dir + "ccorder.dat";
        writable(c, c.config, line, orders, "the card orders");
        int mode = host_mode_bits(host_of(orders));
        // A negative mode means there are no bits to judge. The mask 077 keeps the rights of group
        // and others: 0644 leaves 044 and brings the warning, 0600 leaves 0.
        if (mode >= 0 && (mode & 077) != 0)
            check_warning(
                c.report, c.config, line,
                orders + " can be read by other users: it holds card numbers (chmod 600)");
    }
}

// ---- tools ---------------------------------------------------------------

void check_tools(Check& c) {
    // The tools directory comes from this line of the configuration, so findings about the
    // programs point there.
    const int line = 9;
    std::string tools = store_config.tools_dir.str();
    bool shipped = false;
    for (const char* program : {"PKZIP.exe", "DSZ.com"}) {
        std::string name = tools + program;
        std::string path = host_of(name);
        if (!dos_exists(name)) {
            check_error(c.report, c.config, line,
                        name + " is missing: choice 3 (the download) fails (DOS error 2)");
            // One finding is enough for a program: with the file missing, the tests for execution
            // and content would have nothing to look at.
            continue;
        }
        if (!host_may(path, false, false, true)) {
            check_error(c.report, c.config, line,
                        name + " is not executable: choice 3 fails (DOS error 5; chmod +x)");
            continue;
        }
        std::string bytes;
        // A program whose beginning mentions dos-path.sh is a shipped script that depends on that
        // file. Finding one such script also turns on the search for zip, sz and bash below; other
        // programs bring no such needs.
        if (read_bytes(name, bytes, 4096) && bytes.find("dos-path.sh") != std::string::npos) {
            shipped = true;
            if (!dos_exists(tools + "dos-path.sh"))
                check_error(c.report, c.config, line,
                            tools + "dos-path.sh is missing: the shipped " + program +
                                " needs it beside it");
        }
    }
    if (!shipped) return;
    struct Needed {
        const char* program;
        const char* package;
    };
    // Program and package are kept apart because the names can differ: sz comes in lrzsz, and the
    // message has to give the name to install.
    for (Needed n : {Needed{"zip", "zip"}, Needed{"sz", "lrzsz"}, Needed{"bash", "bash"}}) {
        if (host_find_program(n.program).empty())
            check_error(c.report, c.config, line,
                        std::string("the shipped tools run ") + n.program +
                            ", which is not on this PATH (the Debian package " + n.package + ")");
    }
}

// ---- the store's own files -----------------------------------------------

void check_store_files(Check& c) {
    screen(c, "corvstr.scr", 0, "corvstr.scr", false,
           "the title screen is left out (the door looks in its start-up directory)");
    screen(c, "corvstr.hlp", 0, "corvstr.hlp", false, "the help screen is left out");
    // COMMENT.DAT in the start-up directory, in whatever case it is there.
    std::string comments = dos_exists("COMMENT.DAT") ? "COMMENT.DAT" : "COMMENT.dat";
    writable(c, comments, 0, comments, "the sysop comments; choice C ends the call");

    std::string key = c.config_dir + "ORDERS.KEY";
    // The key matters for card orders alone; a store that takes none gets no finding about it,
    // whether the file is there or not.
    if (!card_orders_offered()) return;
    if (!dos_exists(key)) {
        // A note and not a warning: a store without a key runs, so this must not change the exit
        // code.
        check_note(c.report, c.config, 13,
                   "card orders are taken without an order key (" + key +
                       "): ccorder.dat holds them in the clear");
        return;
    }
    std::string bytes, why;
    // The right to read is tested before the form, so that why is used just when
    // order_key_well_formed has filled it. It completes the message: "the order key is empty:
    // choice 5 is refused".
    if (!host_may(host_of(key), true, false, false) || !read_bytes(key, bytes, 4096)) {
        check_error(c.report, key, 0, "cannot be read: choice 5 is refused");
    } else if (!order_key_well_formed(bytes, why)) {
        check_error(c.report, key, 1, "the order key " + why + ": choice 5 is refused");
    }
}

// "line 3: text" or "line 9 (minutes left): text" from the door's readers,
// as file:3 and the rest.
void reader_finding(Check& c, const std::string& file, const std::string& text, bool error) {
    int line = 0;
    std::string rest = text;
    size_t digits_end = text.find_first_not_of("0123456789", 5);
    if (text.rfind("line ", 0) == 0 && digits_end != std::string::npos && digits_end > 5) {
        line = std::stoi(text.substr(5, digits_end - 5));
        rest = text.substr(digits_end);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':')) rest.erase(0, 1);
    }
    if (error) {
        check_error(c.report, file, line, rest);
    } else {
        check_warning(c.report, file, line, rest);
    }
}

// What a drop-file start writes: the door-kept USERS file, the caller log and
// the node's work directory.
void check_kept_files(Check& c, const DropFile& drop) {
    std::vector<std::string> warnings;
    HostSettings settings = bridge_settings(drop, warnings);
    // The host settings file sits beside the configuration, and its warnings are reported under
    // that name, not under the drop file's.
    std::string host_file = c.config_dir + host_settings_file;
    for (const std::string& w : warnings) reader_finding(c, host_file, w, false);
    // A drop file without a usable node number counts as node 1. The number is part of the names
    // tested below: node 3 puts a 3 behind the caller log's name.
    int node = drop.node > 0 ? drop.node : 1;
    writable(c, settings.users_file, 0, settings.users_file, "the door-kept USERS file");
    std::string log = settings.caller_log + std::to_string(node);
    writable(c, log, 0, log, "the caller log");
    std::string work = bridge_node_directory(settings, node);
    if (work.size() > work_directory_limit) {
        check_error(c.report, work, 0,
                    "the work directory's name is longer than 38 characters (WORK_DIR in " +
                        std::string(host_settings_file) + ")");
        return;
    }
    std::string work_path = host_of(work);
    PathKind entry = path_kind(work_path);
    // Three cases: a directory must be writable, something else under the name is an error, and a
    // missing one is fine as long as the directory above lets this user make it.
    if (entry == PathKind::directory) {
        if (!host_may(work_path, false, true, true))
            check_error(c.report, work, 0, "this user cannot write in the node's work directory");
    } else if (entry != PathKind::missing) {
        check_error(c.report, work, 0, "is not a directory: the node's work directory goes there");
    } else {
        std::string base = settings.work_dir.empty() ? "." : host_of(settings.work_dir);
        std::string shown =
            settings.work_dir.empty() ? "the configuration's directory" : settings.work_dir;
        if (path_kind(base) == PathKind::directory && !host_may(base, false, true, true))
            check_error(c.report, work, 0, "cannot be made: this user cannot write in " + shown);
    }
}

// The name's length and readability come first, then the reader for the kind. A file its reader
// refuses ends the check, since check_kept_files needs the node number from it.
void check_drop_file(Check& c, const std::string& name, DropKind kind) {
    DropFile drop;
    std::string bytes;
    if (name.size() > 64) {
        check_error(c.report, name, 0, "the name is longer than the door's 64 characters");
        return;
    }
    if (!dos_exists(name) || !read_bytes(name, bytes, 16384)) {
        check_error(c.report, name, 0, "cannot be read (the host writes it for each call)");
        return;
    }
    std::string why;
    if (kind == DropKind::door32 && !read_door32(bytes, drop, why)) {
        reader_finding(c, name, why, true);
        return;
    }
    if (kind == DropKind::door_sys && !read_door_sys(bytes, drop, why)) {
        reader_finding(c, name, why, true);
        return;
    }
    if (kind == DropKind::pcboard_sys) {
        PcbSysRecord r{};
        // The record is filled with blanks first, and at most 128 bytes are copied over it. From a
        // shorter file the rest of the record therefore stays blank instead of zero.
        std::memset(r.bytes, ' ', sizeof r.bytes);
        std::memcpy(r.bytes, bytes.data(), bytes.size() < 128 ? bytes.size() : 128);
        if (!describes_caller(r))
            check_warning(c.report, name, 0,
                          "names no caller: the door says \"User not logged in or Invalid "
                          "PCBOARD.SYS!\" and ends");
        // Stricter than the 64 characters allowed above, because this kind of file is written back
        // under a name held in 50.
        if (name.size() > 50)
            check_error(c.report, name, 0,
                        "the name is longer than 50 characters: the door writes it back there");
        // Nothing here takes a node number from the record, so the kept files are checked for node
        // 1.
        drop.node = 1;
    }
    check_kept_files(c, drop);
}

// A PCBoard system directory: PCBOARD.SYS, PCBOARD.DAT, the USERS file and the
// caller log it names.
void check_system_dir(Check& c, const std::string& given) {
    door.system_dir = given;
    // The root of a drive, C:\, has three characters and becomes C:. This must come before
    // build_host_file_names, which the names used below, such as door.pcb_sys_file, depend on.
    if (door.system_dir.length() == 3) door.system_dir.cut(2);
    build_host_file_names();
    std::string dir = door.system_dir.str();
    // 38 characters, a separator and the 11 of PCBOARD.SYS make 50, the most the field holds.
    if (given.size() > 38) {
        check_error(c.report, given, 0,
                    "the system directory is longer than 38 characters (PCBOARD.SYS's name is "
                    "held in 50)");
        return;
    }
    if (path_kind(host_of(given)) != PathKind::directory) {
        check_error(c.report, given, 0,
                    "is neither a directory nor a drop file named DOOR32.SYS, DOOR.SYS or "
                    "PCBOARD.SYS");
        return;
    }
    std::string sys = door.pcb_sys_file.str();
    std::string bytes;
    // Stays 0 when there is no file or no caller in it; the test against the size of the USERS
    // file is then left out.
    uint16_t record = 0;
    if (!dos_exists(sys)) {
        // Being absent between calls is normal for this file, so it is a note. The checks of
        // PCBOARD.DAT and the USERS file go on without it.
        check_note(c.report, sys, 0,
                   "is not there now: the BBS writes it for each call, and the door needs it");
    } else if (read_bytes(sys, bytes, 4096)) {
        std::memset(door.pcb_sys.bytes, ' ', sizeof door.pcb_sys.bytes);
        std::memcpy(door.pcb_sys.bytes, bytes.data(), bytes.size() < 128 ? bytes.size() : 128);
        if (!describes_caller(door.pcb_sys)) {
            check_warning(c.report, sys, 0,
                          "names no caller: the door says \"User not logged in or Invalid "
                          "PCBOARD.SYS!\" and ends");
        } else {
            record = user_record_number(door.pcb_sys);
        }
        if (!host_may(host_of(sys), false, true, false))
            check_error(c.report, sys, 0, "cannot be written back at the end of a call");
    }
    std::string dat = make_path(door.system_dir, "PCBOARD.DAT").str();
    std::vector<std::string> warnings;
    if (!read_pcboard_dat(warnings)) {
        check_error(c.report, dat, 0, "cannot be read: the door ends at its start");
        return;
    }
    for (std::string w : warnings) {
        // The finding brings its own ": warning: ", so the reader's prefix of nine characters is
        // taken off to avoid saying it twice.
        if (w.rfind("Warning: ", 0) == 0) w.erase(0, 9);
        check_warning(c.report, dat, 0, w);
    }
    // Separates a file that ends too early from one that names a USERS file: the first gets an
    // error for the short file, the second has its path tested.
    if (dat_name_missing(door.dat.users_file)) {
        check_error(c.report, dat, 29, "the file ends before line 29, the USERS file");
        return;
    }
    std::string users = door.dat.users_file.str();
    std::string users_path = host_of(users);
    if (path_kind(users_path) != PathKind::regular) {
        check_error(c.report, dat, 29, "the USERS file " + users + " is missing");
    } else if (!host_may(users_path, true, true, false)) {
        check_error(c.report, dat, 29, "the USERS file " + users + " cannot be read and written");
    } else if (record > 0) {
        std::string all;
        DosHandle h = dos_open(users, 0);
        // Seeking to the end gives the size without reading the file. When it cannot be opened the
        // size is -1 and the comparison is skipped.
        int32_t size = h >= 0 ? dos_seek(h, 0, 2) : -1;
        dos_close(h);
        // Records count from 1, so record n ends at n times the record size: record 3 needs a file
        // of at least three records, and one that fits exactly passes.
        if (size >= 0 && int32_t(record) * userrec::record_size > size)
            check_error(c.report, sys, 0,
                        "names record " + std::to_string(record) + ", past the end of " + users);
    }
    if (!door.caller_log_file.empty() && !dat_name_missing(door.dat.caller_log_name)) {
        std::string log = door.caller_log_file.str();
        writable(c, dat, 30, log, "the caller log");
    }
}

}  // namespace

void check_store(const std::string& config, const std::string& host, CheckReport& report) {
    // The readers fill the same global door and store_config as a real call, so the check starts
    // from a fresh state and nothing from earlier use shows in the findings.
    door = DoorState{};
    door.dat.archive_ext = ".ZIP";
    Check c{report, config, directory_part(config)};
    // Tested before the name goes into door.config_file: the field is limited, and a cut name
    // would lead the reader to another file.
    if (config.size() > 50) {
        check_error(report, config, 0,
                    "the name is longer than the door's 50 characters: give it from the store's "
                    "directory");
        return;
    }
    door.config_file = config;
    std::vector<size_t> lengths;
    // The kind is tested first, so line_lengths is not asked to open a directory or a device.
    if (path_kind(host_of(config)) != PathKind::regular || !line_lengths(config, lengths)) {
        check_error(report, config, 0, "cannot be read: the door ends at its start");
        return;
    }
    std::string cwd = host_current_directory();
    // An empty directory part means the current directory and needs no comparison. Otherwise the
    // two directories themselves are compared, not their spelling, so "./store.cfg" brings no
    // warning.
    if (!c.config_dir.empty() && !host_same_entry(host_of(c.config_dir), "."))
        check_warning(report, config, 0,
                      "the check runs in " + cwd +
                          ", not in the configuration's directory: the door must be started in "
                          "the store's directory, and the check too");

    for (auto& d : store_config.departments) d = Department{};
    // Everything below works from store_config, so a configuration that was not read ends the
    // check. A bad count ends it too, because it bounds the department loops and their indexes.
    switch (load_store_config(door.config_file, store_config)) {
        case ConfigRead::read:
            break;
        case ConfigRead::cannot_open:
            check_error(report, config, 0, "cannot be read");
            return;
        case ConfigRead::bad_department_count:
            check_error(report, config, department_count_line,
                        "gives " + std::to_string(store_config.department_count) +
                            " departments; 1 to 25 are allowed: the door ends at its start");
            return;
    }
    check_config_lines(c, lengths);
    for (int i = 1; i <= store_config.department_count; ++i) check_department(c, i);
    check_tools(c);
    check_store_files(c);

    // The name alone decides: one that drop_kind_of does not know is taken for a system directory,
    // and check_system_dir reports it if it is none. Without a host argument the kept files are
    // checked with an empty drop file.
    DropKind kind = host.empty() ? DropKind::none : drop_kind_of(host);
    if (host.empty()) {
        check_kept_files(c, DropFile{});
    } else if (kind != DropKind::none) {
        check_drop_file(c, host, kind);
    } else {
        check_system_dir(c, host);
    }
}

int check_main(int argc, char** argv) {
    // argv[1] is the --check option itself, so the configuration is argv[2] and three or four
    // arguments are right.
    if (argc < 3 || argc > 4) {
        std::fputs("usage: corvstr --check CONFIG_FILE [DROP_FILE|SYSTEM_DIR]\n", stderr);
        return 2;
    }
    CheckReport report;
    std::string config = argv[2];
    check_store(config, argc > 3 ? argv[3] : "", report);
    // The configuration's findings first, in the order of its lines.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [&](const CheckFinding& a, const CheckFinding& b) {
                         bool a_config = a.file == config, b_config = b.file == config;
                         if (a_config != b_config) return a_config;
                         return a_config && a.line < b.line;
                     });
    for (const CheckFinding& f : report.findings)
        std::printf("%s\n", check_finding_text(f).c_str());
    auto plural = [](int n, const char* word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    // Notes do not count here: they are printed above, and the closing line still calls the store
    // sound.
    if (report.errors + report.warnings == 0) {
        std::printf("%s: the store is sound\n", config.c_str());
    } else {
        std::printf("%s: %s, %s\n", config.c_str(), plural(report.errors, "error").c_str(),
                    plural(report.warnings, "warning").c_str());
    }
    std::fflush(stdout);
    return check_exit_code(report);
}
