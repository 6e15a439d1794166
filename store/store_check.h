// store/store_check.h - corvstr --check: a store read as the door reads it,
// and every fault that would stop or spoil a call reported the way a compiler
// reports (file:line: error|warning: text). Nothing is written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class CheckLevel { note, warning, error };

struct CheckFinding {
    std::string file;  // as the sysop names it
    int line = 0;      // 0: the file as a whole
    CheckLevel level = CheckLevel::note;
    std::string text;
};

// Errors stop a call or make a choice fail for every caller; warnings spoil
// what a caller sees; notes are advice and do not count.
struct CheckReport {
    std::vector<CheckFinding> findings;
    int errors = 0;
    int warnings = 0;
};

void check_error(CheckReport& report, const std::string& file, int line, const std::string& text);
void check_warning(CheckReport& report, const std::string& file, int line, const std::string& text);
void check_note(CheckReport& report, const std::string& file, int line, const std::string& text);
// "file:line: error: text", or "file: error: text" for a whole file; a name
// written with slashes shows its backslashes as slashes too.
std::string check_finding_text(const CheckFinding& finding);
// 0 clean, 1 warnings only, 2 errors.
int check_exit_code(const CheckReport& report);

// A screen's bytes as the door shows them: LF line ends without CR, text in
// UTF-8 where the door sends code page 437, $-macros it does not know.
void check_screen_bytes(std::string_view bytes, const std::string& name, CheckReport& report);
// An order key file: one line holding the base64 of a 32-byte public key.
// False, with the reason, for anything else.
bool order_key_well_formed(std::string_view bytes, std::string& why);

// The whole check from the current directory, as the door would start there:
// the configuration file and, when not empty, the host's drop file or
// system directory.
void check_store(const std::string& config, const std::string& host, CheckReport& report);
// corvstr --check CONFIG [DROP_FILE|SYSTEM_DIR]: the findings and a summary
// on standard output; returns the exit code.
int check_main(int argc, char** argv);
