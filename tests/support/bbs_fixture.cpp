// tests/support/bbs_fixture.cpp - the host's files as byte images and text,
// a whole small BBS in a scratch directory, and the child-process runner.
#include "tests/support/bbs_fixture.h"

#include "host/door_state.h"
#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Turns plain field structures into the files a door reads, byte for byte, and runs code against
// them. A test changes the fields of a BbsFixture, calls write() to put the files on disk, and
// then starts the door with init_door_for or with command_line inside run_child. In the binary
// images a text is cut or filled with spaces to its width, so a long value never runs into the
// next field. The helpers at the end prepare departments and the drop file's time, and check what
// the door wrote back.
void put_text(std::string& image, int offset, int width, const std::string& v) {
    for (int i = 0; i < width; ++i)
        image[size_t(offset + i)] = i < int(v.size()) ? v[size_t(i)] : ' ';
}

// Low byte first: 0x1234 is stored as 34 12.
void put_word(std::string& image, int offset, uint16_t v) {
    image[size_t(offset)] = char(v & 0xFF);
    image[size_t(offset + 1)] = char(v >> 8);
}

std::string flag_text(bool on) {
    // Both texts are two characters wide, hence the space before the 0.
    return on ? "-1" : " 0";
}

}  // namespace

std::string pcboard_sys_image(const PcbSysFields& f) {
    // Starts as 128 spaces, so bytes that no field covers, such as 12 or 126, stay spaces. Offsets
    // count from 0.
    std::string r(128, ' ');
    put_text(r, 0, 2, f.display_flag);
    put_text(r, 2, 2, f.printer_flag);
    put_text(r, 4, 2, f.page_bell_flag);
    put_text(r, 6, 2, f.alarm_flag);
    r[8] = f.sysop_flag;
    put_text(r, 9, 2, f.link_flag);
    r[11] = f.graphics_mode;
    put_text(r, 13, 5, f.port_speed);
    put_text(r, 18, 5, f.connect_speed);
    // A given text takes the place of the binary number, which lets a test put any two characters
    // into these bytes.
    if (f.record_number_text.empty())
        put_word(r, 23, f.user_record_number);
    else
        put_text(r, 23, 2, f.record_number_text);
    put_text(r, 25, 15, f.first_name);
    put_text(r, 40, 12, f.unread_40);
    // Minutes since midnight: 10:15 is 615, or 0x0267, stored as 67 02.
    put_word(r, 52, uint16_t(f.logon_minute));
    put_word(r, 54, uint16_t(f.extra_minutes));
    put_text(r, 56, 5, f.logon_time_text);
    put_word(r, 61, uint16_t(f.minutes_allowed));
    r[65] = char(f.conference);
    put_word(r, 76, uint16_t(f.conference_add_minutes));
    put_word(r, 78, uint16_t(f.credit_minutes));
    put_text(r, 80, 4, f.language);
    put_text(r, 84, 25, f.full_name);
    put_word(r, 109, uint16_t(f.minutes_remaining));
    put_text(r, 111, 14, f.unread_111);
    r[125] = f.port_digit;
    // A size below 128 makes a file that is cut short; a negative one or 128 and above leaves the
    // record whole.
    if (f.size >= 0 && f.size < 128) r.resize(size_t(f.size));
    return r;
}

std::vector<std::string> pcboard_dat_lines(const PcbDatFields& f) {
    std::vector<std::string> lines(150);
    // Lines that no field sets hold their own number, L1 to L150, so a value read from the wrong
    // line tells where it came from.
    for (int n = 1; n <= 150; ++n)
        lines[size_t(n - 1)] = std::string("L").append(std::to_string(n));
    auto set = [&](int n, const std::string& v) { lines[size_t(n - 1)] = v; };
    set(1, f.version_line);
    set(2, f.sysop_name);
    set(5, flag_text(f.local_graphics));
    set(29, f.users_file);
    set(30, f.caller_log_name);
    set(41, f.node_file);
    set(47, f.closing_screen);
    set(52, f.port_line);
    set(56, f.modem_offhook_command);
    set(57, flag_text(f.transmit_ignores_cts));
    set(61, flag_text(f.offhook_after_logoff));
    set(71, flag_text(f.allow_all_chars));
    set(78, flag_text(f.exit_after_call));
    set(81, flag_text(f.subscription_mode));
    set(82, flag_text(f.keep_escape_in_input));
    set(89, std::to_string(f.keyboard_timeout_minutes));
    set(90, flag_text(f.network));
    set(91, f.node_text);
    set(96, f.archive_ext);
    for (int i = 0; i < 10; ++i) set(97 + i, f.sysop_macros[i]);
    set(112, flag_text(f.event_active));
    set(113, f.event_time);
    set(114, std::to_string(f.event_margin_minutes));
    set(116, flag_text(f.no_event_cut));
    set(119, f.printer_number);
    // Applied last, so a raw line wins over the field that belongs to the same line; numbers
    // outside 1 to 150 are ignored.
    for (const auto& [n, v] : f.raw_lines)
        if (n >= 1 && n <= 150) set(n, v);
    return lines;
}

std::string pcboard_dat_text(const PcbDatFields& f) {
    std::vector<std::string> lines = pcboard_dat_lines(f);
    std::string out;
    // Lines inserted before line n push it and all later ones down, and they do not count towards
    // line_count. An insertion before a line past line_count is not written.
    for (int n = 1; n <= f.line_count && n <= 150; ++n) {
        auto inserted = f.inserted_before.find(n);
        if (inserted != f.inserted_before.end())
            for (const std::string& extra : inserted->second) out += extra + "\r\n";
        out += lines[size_t(n - 1)] + "\r\n";
    }
    return out;
}

// Makes the eight bytes of a Microsoft Binary Format double: exponent in the last byte, the sign
// in the top bit of the one before, then the fraction down to the lowest byte first. For 1000, m
// is 0.9765625 and e is 10, so byte 7 is 138 (8A), byte 6 is 7A and the rest are 0; -1000 turns 7A
// into FA.
std::string mbf_bytes(double v) {
    std::string r(8, '\0');
    // Zero has no leading 1: m would be 0 and m * 2 - 1 negative, which has no valid conversion to
    // an unsigned number.
    if (v == 0) return r;
    int e = 0;
    double m = std::frexp(std::fabs(v), &e);              // m in [0.5, 1)
    // Exact, because a double has only 52 bits after its leading 1.
    uint64_t bits = uint64_t(std::ldexp(m * 2 - 1, 55));  // the 55 bits after the leading 1
    // The exponent has one byte, so e must stay between -127 and 127.
    r[7] = char(uint8_t(e + 128));
    r[6] = char(uint8_t(((bits >> 48) & 0x7F) | (v < 0 ? 0x80 : 0)));
    for (int i = 0; i < 6; ++i) r[size_t(i)] = char(uint8_t(bits >> (8 * i)));
    return r;
}

std::string user_record_image(const UserFields& f) {
    // Bytes that no field covers, such as 98 or 115 to 122, stay zero here, not spaces as in the
    // drop file.
    std::string r(400, '\0');
    put_text(r, 0, 25, f.name);
    put_text(r, 25, 24, f.city);
    put_text(r, 49, 12, f.password);
    put_text(r, 61, 13, f.first_phone);
    put_text(r, 74, 13, f.second_phone);
    put_text(r, 87, 6, f.last_on_date);
    put_text(r, 93, 5, f.last_on_time);
    put_text(r, 99, 8, "");
    r[107] = char(f.security);
    put_word(r, 108, f.times_on);
    r[110] = char(f.page_length);
    put_word(r, 111, f.upload_count);
    put_word(r, 113, f.download_count);
    put_text(r, 123, 30, f.comment_1);
    put_text(r, 153, 30, f.comment_2);
    put_word(r, 183, uint16_t(f.minutes_today));
    put_text(r, 185, 6, f.expiry_date);
    r[191] = char(f.expired_security);
    r[192] = char(f.last_conference);
    // mbf_bytes gives exactly eight bytes, so the replacement keeps the record at 400 and the
    // later offsets in place.
    r.replace(208, 8, mbf_bytes(f.download_bytes));
    r.replace(216, 8, mbf_bytes(f.upload_bytes));
    // The tail the door never reads: a recognisable pattern.
    for (int i = 224; i < 392; ++i) r[size_t(i)] = char('a' + i % 26);
    r[392] = char(f.option_bits);
    r[393] = char(f.conference_number);
    r[394] = char(f.scratch_number);
    for (int i = 395; i < 400; ++i) r[size_t(i)] = char(0xA0 + i - 395);
    return r;
}

std::string users_file_image(const std::vector<UserFields>& records) {
    std::string out;
    // Records follow each other without a gap, so the third starts at byte 800.
    for (const UserFields& u : records) out += user_record_image(u);
    return out;
}

std::string store_config_text(const StoreConfigFields& f) {
    std::vector<std::string> lines = {
        f.first_line,     f.bbs_name,       f.line_3,         f.line_4,    f.line_5,
        f.title_lines[0], f.title_lines[1], f.title_lines[2], f.tools_dir, f.remit_to[0],
        f.remit_to[1],    f.remit_to[2],    f.card_types};
    // Without a text of its own the line gives the true number of departments; with one, the count
    // can disagree with the entries that follow.
    lines.push_back(f.department_count_line.empty() ? std::to_string(f.departments.size())
                                                    : f.department_count_line);
    for (const StoreDepartment& d : f.departments) {
        lines.push_back(d.name);
        lines.push_back(d.directory);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

std::string lines_text(const std::vector<std::string>& lines, const char* end) {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

std::string door32_text(const Door32Fields& f, const char* end) {
    return lines_text({f.comm_type, f.comm_handle, f.baud, f.software, f.user_number, f.real_name,
                       f.alias, f.security, f.minutes_left, f.emulation, f.node},
                      end);
}

// A DOOR.SYS of 52 lines, line n at index n - 1. The two values for the time left agree: 3540
// seconds are 59 minutes.
std::vector<std::string> door_sys_lines() {
    return {"COM1:",
            "38400",
            "8",
            "2",
            "38400",
            "Y",
            "N",
            "Y",
            "Y",
            "MARY SMITH",
            "ANYTOWN, ST",
            "555-123-4567",
            "555-765-4321",
            "HUNTER2",
            "40",
            "17",
            "03/14/26",
            "3540",
            "59",
            "GR",
            "24",
            "N",
            "1,2,3",
            "1",
            "12/31/27",
            "88",
            "Z",
            "4",
            "9",
            "120",
            "9999",
            "01/01/80",
            "C:\\SBBS\\DATA\\",
            "C:\\SBBS\\",
            "Sam Sysop",
            "Mare",
            "04:00",
            "Y",
            "N",
            "Y",
            "7",
            "0",
            "03/14/26",
            "10:15",
            "09:00",
            "99",
            "0",
            "300",
            "2048",
            "Regular caller",
            "5",
            "12"};
}

// Only sets names; the directories and files below dir appear with write(), so a test can still
// change any field before that.
BbsFixture::BbsFixture() {
    system_dir = dir.path + "/PCB";
    pcboard_sys = system_dir + "/PCBOARD.SYS";
    pcboard_dat = system_dir + "/PCBOARD.DAT";
    users_file = system_dir + "/USERS";
    caller_log = system_dir + "/CALLER";
    config_file = dir.path + "/CORVSTR.CNF";
    work_dir = dir.path + "/WORK";
    dat.users_file = users_file;
    dat.caller_log_name = caller_log;
    dat.node_file = system_dir + "/NODES";
    config.tools_dir = dir.path + "/TOOLS";
    config.departments = {{"Books", dir.path + "/DEPT1"}};
}

void log_caller_on_now(PcbSysFields& sys, int16_t minutes) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The minute and the text below come from one reading of the clock, so they name the same
    // moment: 615 goes with "10:15".
    sys.logon_minute = int16_t(local.tm_hour * 60 + local.tm_min);
    char hhmm[8];
    std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", local.tm_hour, local.tm_min);
    sys.logon_time_text = hhmm;
    sys.minutes_allowed = minutes;
    sys.minutes_remaining = minutes;
}

// Call it after write(), which makes the directories. count must not exceed the configured
// departments, since department_dir gives an empty text past the last one and the path would then
// start at the root.
void write_store_screens(const BbsFixture& bbs, int count) {
    write_file(bbs.work_dir + "/corvstr.scr", "TITLE ART\r\n");
    write_file(bbs.work_dir + "/corvstr.hlp", "STORE HELP TEXT\r\n");
    for (int i = 1; i <= count; ++i) {
        std::string d = bbs.department_dir(i) + "/";
        std::string n = std::to_string(i);
        write_file(d + "dept.scr", "DEPT SCREEN " + n + "\r\n");
        write_file(d + "describ.lst", "DESCRIPTIONS " + n + "\r\n");
        write_file(d + "prices.lst", "PRICES " + n + "\r\n");
        write_file(d + "howto.lst", "HOW TO ORDER " + n + "\r\n");
    }
}

std::string BbsFixture::department_dir(int i) const {
    if (i < 1 || i > int(config.departments.size())) return "";
    std::string d = config.departments[size_t(i - 1)].directory;
    // A relative directory is taken from the scratch directory, and slashes of either kind at its
    // end are dropped: "BOOKS\" becomes dir.path + "/BOOKS". An empty one stays empty.
    if (!d.empty() && d[0] != '/') d = dir.path + "/" + d;
    while (!d.empty() && (d.back() == '/' || d.back() == '\\')) d.pop_back();
    return d;
}

void BbsFixture::write() {
    ::mkdir(system_dir.c_str(), 0755);
    ::mkdir(work_dir.c_str(), 0755);
    ::mkdir((dir.path + "/TOOLS").c_str(), 0755);
    // With write_sys off no drop file is written; one left by an earlier write() stays.
    if (write_sys) write_file(pcboard_sys, pcboard_sys_image(sys));
    write_file(pcboard_dat, pcboard_dat_text(dat));
    write_file(users_file, users_file_image(users));
    write_file(config_file, store_config_text(config));
    for (int i = 1; i <= int(config.departments.size()); ++i) {
        std::string d = department_dir(i);
        // The result is not looked at: a directory that already exists is fine, so write() can be
        // called again. Missing parent directories are not made.
        if (!d.empty()) ::mkdir(d.c_str(), 0755);
    }
    // On a network the node text is added to the log's name, ".../CALLER" and "3" giving
    // ".../CALLER3". A test that changes dat must call write() before it uses caller_log.
    caller_log = dat.caller_log_name + (dat.network ? dat.node_text : "");
}

std::vector<std::string> BbsFixture::command_line(const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"corvstr", config_file, system_dir};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

ArgvHolder::ArgvHolder(const std::vector<std::string>& args) : storage(args) {
    // The pointers lead into the strings of storage, so storage must not change after this. The
    // null pointer that argv needs at its end follows.
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
}

// Runs body in a forked child and gives back its exit code or signal and its standard output. The
// child works on copies, so changes to globals, the fake clock or the environment do not reach the
// test. 253 means that cwd could not be entered and 254 that body returned without ending the
// process.
ChildResult run_child(const std::function<void()>& body, const std::string& cwd, int timeout_ms) {
    ChildResult result;
    // A file rather than a pipe: the output is read only after the child has ended, and a full
    // pipe would block it. The name is removed at once; the open descriptor keeps the data. Both
    // processes share the file position, hence the seek back to 0 before reading.
    char capture[] = "/tmp/corv-child-XXXXXX";
    int out_fd = mkstemp(capture);
    if (out_fd < 0) return result;
    ::unlink(capture);
    // Output still in the buffers would otherwise be copied by the fork and written twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd >= 0) ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(253);
        body();
        std::fflush(nullptr);
        // _exit skips exit handlers and static destructors, which belong to the parent, and does
        // not flush, so that is done by hand above.
        _exit(254);
    }
    int status = 0;
    // Wait on the child's pidfd with the deadline; without pidfds, just wait.
    int pid_fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pid_fd >= 0) {
        pollfd p = {pid_fd, POLLIN, 0};
        // The pidfd becomes readable when the child ends. After a time-out the child is killed,
        // and the result then carries SIGKILL as its signal and no exit code from the child.
        if (::poll(&p, 1, timeout_ms) <= 0) ::kill(pid, SIGKILL);
        ::close(pid_fd);
    }
    // Needed after a kill as well, or the ended child would stay as a zombie.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    ::lseek(out_fd, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_fd, buf, sizeof buf)) > 0) result.stdout_text.append(buf, size_t(n));
    ::close(out_fd);
    return result;
}

void init_door_for(const BbsFixture& bbs, const std::vector<std::string>& extra) {
    // Kept until the next call, so that pointers into argv stay valid while the test uses the door
    // state; the next call frees them.
    static ArgvHolder* held = nullptr;
    delete held;
    held = new ArgvHolder(bbs.command_line(extra));
    init_door_state(held->argc(), held->argv());
}

// Makes a connected pair of sockets, one end for the door and one for the test as caller. VEXCOM1
// names the door's end by its number, for example "fd:7"; a forked child inherits the descriptor
// under the same number.
CallerLine::CallerLine() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    door_fd = fds[0];
    caller_fd = fds[1];
    ::setenv("VEXCOM1", ("fd:" + std::to_string(door_fd)).c_str(), 1);
}

CallerLine::~CallerLine() {
    ::unsetenv("VEXCOM1");
    if (door_fd >= 0) ::close(door_fd);
    if (caller_fd >= 0) ::close(caller_fd);
}

// Takes what is waiting now and does not wait for more. The bytes are used up, so a second call
// gives only what came since.
std::string CallerLine::received() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(caller_fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.append(buf, size_t(n));
    return out;
}

// ---- A store whose caller has just logged on ----------------------------------
#include <utime.h>

#include <gtest/gtest.h>

// Serves as a mark: age_drop_file sets it, and any other time on the file later means that it was
// written.
static constexpr time_t drop_file_long_ago = 631152000;

void add_departments(BbsFixture& bbs, int n, const std::string& prefix) {
    // Replaces the department the fixture starts with. Call it before write(), which makes the
    // directories and the configuration file.
    bbs.config.departments.clear();
    for (int i = 1; i <= n; ++i) {
        bbs.config.departments.push_back(
            {prefix + std::to_string(i), bbs.dir.path + "/DEPT" + std::to_string(i)});
    }
}

void age_drop_file(const BbsFixture& bbs) {
    // The file must exist, and a later write() would give it a new time, so this comes after
    // write() and before the door runs.
    utimbuf old{drop_file_long_ago, drop_file_long_ago};
    utime(bbs.pcboard_sys.c_str(), &old);
}

bool drop_file_written_back(const BbsFixture& bbs) {
    struct stat st;
    // A drop file that is gone counts as not written back.
    return stat(bbs.pcboard_sys.c_str(), &st) == 0 && st.st_mtime != drop_file_long_ago;
}

void expect_logged_off_drop_file(const BbsFixture& bbs, const std::string& before) {
    std::string sys = read_file(bbs.pcboard_sys);
    // Ends only this function when it fails; the calling test goes on.
    ASSERT_EQ(sys.size(), before.size());
    EXPECT_EQ(sys.substr(0, 9), before.substr(0, 9));
    // The first 9 bytes are kept and the 119 after them blanked, which makes up the 128-byte
    // record; whatever follows it must be unchanged.
    EXPECT_EQ(sys.substr(9, 119), std::string(119, ' '));
    EXPECT_EQ(sys.substr(128), before.substr(128));
}

std::string user_field(const BbsFixture& bbs, int offset, int width) {
    // offset counts from the start of the file: the city of the second record is at 400 + 25 =
    // 425, with width 24.
    return read_file(bbs.users_file).substr(size_t(offset), size_t(width));
}
