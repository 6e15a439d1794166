// tests/support/bbs_fixture.h - builders for the host's files (PCBOARD.SYS,
// PCBOARD.DAT, USERS records, the store's configuration file, the DOOR32.SYS
// and DOOR.SYS drop files) and a whole small BBS in a scratch directory; a
// way to run door code in a child process.
//
// Every builder takes a struct of named fields whose defaults describe a
// valid caller on a valid one-node BBS, so a test changes only what it is
// about:
//
//   BbsFixture bbs;                    // nothing written yet
//   bbs.sys.connect_speed = "Local";
//   bbs.dat.subscription_mode = true;
//   bbs.users[0].expiry_date = "261220";
//   bbs.write();                       // system dir, PCBOARD.*, USERS, config
//   ChildResult r = run_child([&] { ...door code... });
//   EXPECT_EQ(r.exit_code, 0);
//
// Paths given by BbsFixture are host paths; they are also valid DOS names for
// the door (an absolute Unix path passes through host_path unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

// ---- PCBOARD.SYS ---------------------------------------------------------
// Flag pairs are given as their two characters ("-1" on, " 0" off); texts are
// space-filled or cut to their width; numbers are written as 16-bit LE.
struct PcbSysFields {
    std::string display_flag = "-1";
    std::string printer_flag = " 0";
    std::string page_bell_flag = " 0";
    std::string alarm_flag = "-1";
    char sysop_flag = ' ';
    std::string link_flag = " 0";
    char graphics_mode = 'Y';
    std::string port_speed = "19200";
    std::string connect_speed = "2400";
    // Written as a word unless record_number_text is set (e.g. "  " or "-1").
    uint16_t user_record_number = 1;
    std::string record_number_text;
    std::string first_name = "JOHN";
    int16_t logon_minute = 600;  // 10:00
    int16_t extra_minutes = 0;
    std::string logon_time_text = "10:00";
    int16_t minutes_allowed = 60;
    uint8_t conference = 0;
    int16_t conference_add_minutes = 0;
    int16_t credit_minutes = 0;
    std::string language;
    std::string full_name = "JOHN DOE";
    int16_t minutes_remaining = 60;
    char port_digit = '1';
    // Bytes the door never reads, so a test can see them carried through.
    std::string unread_40 = "UNREAD-40-51";     // offset 40, 12 bytes
    std::string unread_111 = "UNREAD-111-124";  // offset 111, 14 bytes
    int size = 128;                             // a shorter file keeps only its first bytes
};
std::string pcboard_sys_image(const PcbSysFields& f);

// ---- PCBOARD.DAT ---------------------------------------------------------
// Field names follow PcbDatSettings; the numbers in comments are the logical
// line numbers of the door's reading sequence. Flags are written "-1"/" 0".
struct PcbDatFields {
    std::string version_line = "*** PCBoard Version 14.5 ***";  // "14" at 21-22
    std::string sysop_name = "SYSOP";                           // 2
    bool local_graphics = true;                                 // 5
    std::string users_file;                                     // 29
    std::string caller_log_name;                                // 30
    std::string node_file;                                      // 41
    std::string closing_screen;                                 // 47
    std::string port_line = "COM1";                             // 52
    std::string modem_offhook_command = "ATH1M0";               // 56
    bool transmit_ignores_cts = false;                          // 57
    bool offhook_after_logoff = false;                          // 61
    bool allow_all_chars = false;                               // 71
    bool exit_after_call = false;                               // 78
    bool subscription_mode = false;                             // 81
    bool keep_escape_in_input = false;                          // 82
    int keyboard_timeout_minutes = 5;                           // 89
    bool network = false;                                       // 90
    std::string node_text = "1";                                // 91
    std::string archive_ext = ".ZIP";                           // 96
    std::string sysop_macros[10];                               // 97-106
    bool event_active = false;                                  // 112
    std::string event_time = "04:00";                           // 113
    int event_margin_minutes = 5;                               // 114
    bool no_event_cut = false;                                  // 116
    std::string printer_number = "1";                           // 119
    // Raw text for a logical line (1-150), applied after the fields above.
    std::map<int, std::string> raw_lines;
    // Physical lines inserted before logical line n (e.g. "#" comment lines).
    std::map<int, std::vector<std::string>> inserted_before;
    int line_count = 150;  // logical lines written; fewer makes a short file
};
// The logical lines 1..150 (index 0 is line 1), fields and raw lines applied.
std::vector<std::string> pcboard_dat_lines(const PcbDatFields& f);
// The whole file, inserted lines in place, each line ending in CR LF.
std::string pcboard_dat_text(const PcbDatFields& f);

// ---- USERS records ---------------------------------------------------------
struct UserFields {
    std::string name = "JOHN DOE";  // offset 0, 25 bytes (not read by the door)
    std::string city = "ANYTOWN, USA";
    std::string password = "SECRET";
    std::string first_phone = "555-123-4567";
    std::string second_phone = "555-765-4321";
    std::string last_on_date = "261220";  // YYMMDD
    std::string last_on_time = "09:30";
    uint8_t security = 20;
    uint16_t times_on = 7;
    uint8_t page_length = 23;
    uint16_t upload_count = 3;
    uint16_t download_count = 4;
    std::string comment_1 = "FIRST COMMENT";
    std::string comment_2 = "SECOND COMMENT";
    int16_t minutes_today = 0;
    std::string expiry_date = "000000";
    uint8_t expired_security = 10;
    uint8_t last_conference = 0;
    double download_bytes = 0;
    double upload_bytes = 0;
    uint8_t option_bits = 0;
    uint8_t conference_number = 0;
    uint8_t scratch_number = 0;
};
std::string user_record_image(const UserFields& f);  // 400 bytes
std::string users_file_image(const std::vector<UserFields>& records);
// The 8-byte Microsoft Binary Format double of v.
std::string mbf_bytes(double v);

// ---- The store's configuration file ---------------------------------------
struct StoreDepartment {
    std::string name;
    std::string directory;
};
struct StoreConfigFields {
    std::string first_line = "NONE";  // the runtime's line: I/H/P switch drivers
    std::string bbs_name = "The Test BBS";
    std::string line_3, line_4, line_5;
    std::string title_lines[3] = {"Welcome to the store", "Red line", "Cyan line"};
    std::string tools_dir = "TOOLS";
    std::string remit_to[3] = {"The Test BBS", "1 Main Street", "Anytown, USA"};
    std::string card_types = "MV";
    // Line 14; empty means the number of departments below.
    std::string department_count_line;
    std::vector<StoreDepartment> departments = {{"Books", "DEPT1"}};
};
std::string store_config_text(const StoreConfigFields& f);  // CR LF lines

// ---- Drop files (DOOR32.SYS, DOOR.SYS) --------------------------------------
// The lines, each ending in end (CR LF, or LF alone).
std::string lines_text(const std::vector<std::string>& lines, const char* end = "\r\n");

// DOOR32.SYS's eleven lines, numbered in the comments.
struct Door32Fields {
    std::string comm_type = "2";             // 1: 0 local, 1 serial, 2 telnet
    std::string comm_handle = "-1";          // 2
    std::string baud = "38400";              // 3
    std::string software = "Harbour Light";  // 4: the BBS package's name
    std::string user_number = "12";          // 5
    std::string real_name = "John Doe";      // 6
    std::string alias = "jdoe";              // 7
    std::string security = "30";             // 8
    std::string minutes_left = "60";         // 9
    std::string emulation = "1";             // 10
    std::string node = "3";                  // 11
};
std::string door32_text(const Door32Fields& f, const char* end = "\r\n");

// DOOR.SYS's 52 lines (index 0 is line 1): MARY SMITH of ANYTOWN, ST on COM1:
// at node 2 with 59 minutes left, her password (line 14) HUNTER2. A test
// changes the lines it is about; the first 31 are the older form.
std::vector<std::string> door_sys_lines();

// ---- A whole small BBS -------------------------------------------------------
// Layout under the scratch dir:
//   PCB/PCBOARD.SYS  PCB/PCBOARD.DAT  PCB/USERS  PCB/CALLER (caller log, made by
//   the door)  CORVSTR.CNF  WORK/ (a current directory for the door)
//   DEPT1/ ... (one directory per configured department, relative names are
//   placed under the scratch dir)
struct BbsFixture {
    BbsFixture();
    ScratchDir dir;
    PcbSysFields sys;
    PcbDatFields dat;  // users_file, caller_log_name, node_file preset to the paths below
    std::vector<UserFields> users = {UserFields{}};  // record 1 first
    StoreConfigFields config;
    bool write_sys = true;  // false: no PCBOARD.SYS at all

    std::string system_dir;   // .../PCB (no trailing slash)
    std::string pcboard_sys;  // .../PCB/PCBOARD.SYS
    std::string pcboard_dat;
    std::string users_file;
    std::string caller_log;  // caller_log_name as written (plus node text on a network)
    std::string config_file;
    std::string work_dir;

    // Writes every file from the fields (department directories created too).
    void write();
    // argv for the door: program name, config file, system dir, then extra.
    std::vector<std::string> command_line(const std::vector<std::string>& extra = {}) const;
    std::string department_dir(int i) const;  // host path of department i (1-based)
};

// The caller logged on at the present minute (of the real clock) with this
// many minutes allowed and remaining.
void log_caller_on_now(PcbSysFields& sys, int16_t minutes);
// Short store screens, one line each: corvstr.scr ("TITLE ART") and
// corvstr.hlp ("STORE HELP TEXT") in the work directory, and for departments
// 1..count "DEPT SCREEN n", "DESCRIPTIONS n", "PRICES n", "HOW TO ORDER n".
void write_store_screens(const BbsFixture& bbs, int count);

// ---- Running door code in a child process ---------------------------------
struct ChildResult {
    int exit_code = -1;       // the exit status, or -1 when killed by a signal
    int signal = 0;           // the signal that ended it, else 0
    std::string stdout_text;  // what the child wrote to descriptor 1
};
// Forks; in the child: descriptor 1 goes to a capture file, descriptor 0 to
// /dev/null, the current directory becomes cwd (when not empty), then body
// runs. A body that returns ends the child with exit code 254. The parent
// waits at most timeout_ms, then kills the child (exit_code -1, signal 9).
ChildResult run_child(const std::function<void()>& body, const std::string& cwd = "",
                      int timeout_ms = 30000);

// argv storage that door code can take as (argc, argv).
struct ArgvHolder {
    explicit ArgvHolder(const std::vector<std::string>& args);
    int argc() const { return int(pointers.size()) - 1; }
    char** argv() { return pointers.data(); }
    std::vector<std::string> storage;
    std::vector<char*> pointers;
};

// ---- Starting the door's state from a fixture -------------------------------
// init_door_state on bbs.command_line(extra); the argv stays alive until the
// next call. Leaves the clock as it is.
void init_door_for(const BbsFixture& bbs, const std::vector<std::string>& extra = {});

// ---- A caller's line for a remote start ---------------------------------------
// A socketpair: the door's end is handed over as VEXCOM1=fd:N (set in the
// environment by the constructor, removed by the destructor); the test reads
// what the caller received from the other end.
struct CallerLine {
    CallerLine();
    ~CallerLine();
    int door_fd = -1;
    int caller_fd = -1;
    std::string received();  // everything sent so far, without waiting
};

// ---- A store whose caller has just logged on ----------------------------------
// Departments 1..n named prefix + number, each in DEPTn under the scratch
// directory, in place of those configured.
void add_departments(BbsFixture& bbs, int n, const std::string& prefix = "Department ");
// PCBOARD.SYS gets an old time stamp, so that writing it back shows...
void age_drop_file(const BbsFixture& bbs);
// ...here: its time stamp is no longer the old one.
bool drop_file_written_back(const BbsFixture& bbs);
// PCBOARD.SYS as a lost carrier leaves it, against the file as it was
// (`before`): the same size, the flags (bytes 0-8) kept, the caller's part
// (9-127) blanked, what the host wrote past the record unchanged.
void expect_logged_off_drop_file(const BbsFixture& bbs, const std::string& before);
// `width` bytes at `offset` of the USERS file.
std::string user_field(const BbsFixture& bbs, int offset, int width);
