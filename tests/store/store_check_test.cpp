// tests/store/store_check_test.cpp - corvstr --check on a table of stores,
// each the demo store broken one way: the finding it reports (file, line,
// level), the exit code, and nothing written anywhere. Run as root, the check
// runs as nobody, the BBS's user, over a copy of the store that nobody owns,
// so that files and directories it may not write are found. Also --help and
// --version: at once, exit 0, nothing written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/store_check.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Serves as both user and group id: the child drops to it and the copies are handed over to it.
constexpr uid_t nobody = 65534;

// The demo BBS in a scratch directory: PCB/, STORE/ and the tools in TOOLS/,
// as scripts/demo lays it out.
struct DemoCopy {
    // A destructor's body runs before the members are destroyed, so ~DemoCopy has opened the
    // directories again by the time `dir` goes.
    ScratchDir dir;
    DemoCopy() {
        fs::copy(fs::path(CORV_SOURCE_DIR) / "demo", dir.path, fs::copy_options::recursive);
        fs::copy(fs::path(CORV_SOURCE_DIR) / "tools", dir.file("TOOLS"),
                 fs::copy_options::recursive);
        // The check may run as nobody, who has to pass through this directory to reach STORE.
        chmod(dir.path.c_str(), 0755);
    }
    // A case may have closed a directory: opened again, so that it can go.
    ~DemoCopy() {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir.path, ec))
            if (e.is_directory(ec)) chmod(e.path().c_str(), 0755);
        chmod(dir.file("STORE").c_str(), 0755);
    }
    std::string store(const std::string& name = "") const {
        return dir.file("STORE") + (name.empty() ? "" : "/" + name);
    }
    // Line n (from 1) of CORVSTR.CNF replaced.
    void config_line(int n, const std::string& text) const {
        std::string cnf = read_file(store("CORVSTR.CNF"));
        std::vector<std::string> lines;
        // The file has to end in CR LF: `at` then lands on cnf.size() after the last line and the
        // loop stops. Splitting and joining on the same CR LF leaves the other lines and their
        // numbers as they were, which the line numbers in the findings depend on.
        for (size_t at = 0; at < cnf.size();) {
            size_t end = cnf.find("\r\n", at);
            lines.push_back(cnf.substr(at, end - at));
            at = end + 2;
        }
        lines.at(size_t(n - 1)) = text;
        std::string joined;
        for (const std::string& l : lines) joined += l + "\r\n";
        write_file(store("CORVSTR.CNF"), joined);
    }
};

struct CheckRun {
    // Stays -1 when the pipe cannot be made; a run ended by a signal gives -1 as well, so neither
    // passes for one of the expected exit codes 0, 1 and 2.
    int exit_code = -1;
    std::string out;
};

// Every entry under the directory with its size and change time.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // Keyed by path, so two snapshots compare equal whatever order the directory is walked in. A
    // file rewritten with the same bytes still shows by its change time in nanoseconds, and one
    // made and removed again in a subdirectory shows by that directory's time.
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        // lstat looks at a link itself, not at its target: path_without leaves links in the copy
        // that point outside it.
        if (lstat(e.path().c_str(), &st) != 0) continue;
        seen[e.path().string()] =
            std::to_string(st.st_size) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
            std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
    }
    return seen;
}

// corvstr with the arguments, in `cwd`, its output collected; as nobody when
// the test runs as root. `path` replaces PATH when given.
CheckRun run_door(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& path = "") {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // Both output streams go into the one pipe, so a finding is seen whichever stream it is
        // printed to.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        // The codes 250 to 252 mark a failure in the child's own setup, apart from the codes the
        // tests expect of corvstr. _exit leaves without running the test program's exit handlers
        // or flushing the output buffers that fork copied.
        if (chdir(cwd.c_str()) != 0) _exit(251);
        if (geteuid() == 0) {
            gid_t group = nobody;
            // The order is fixed: groups first, the user last, because after setuid the process no
            // longer has the right to change its groups. setgroups drops root's supplementary
            // groups, which could otherwise still give access to files.
            if (setgroups(1, &group) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(250);
        }
        std::vector<std::string> all = {CORVSTR_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of `all`, so it is filled after the last insertion: a
        // growing vector would move the strings. execve needs the closing null pointer.
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string path_env = "PATH=" + (path.empty() ? std::string(getenv("PATH")) : path);
        // PATH is the child's entire environment, so no other variable set where the tests are run
        // can reach corvstr and change a finding.
        char* envp[] = {path_env.data(), nullptr};
        execve(argv[0], argv.data(), envp);
        _exit(252);
    }
    // The parent's copy of the write end has to go: while it is open, read would wait for more
    // instead of reporting the end of the output.
    close(out[1]);
    CheckRun r;
    char buf[4096];
    // The output is read to its end before the child is waited for. The other way round, output
    // larger than the pipe holds would block the child in write and the parent in waitpid.
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Does nothing unless the test is root; otherwise the copy already belongs to the user the check
// runs as. Once nobody is the owner, the owner bits a case sets apply to it, so mode 0400 means a
// file it cannot write. lchown changes a link itself, not its target.
void own_by_nobody(const std::string& root) {
    if (geteuid() != 0) return;
    if (lchown(root.c_str(), nobody, nobody) != 0) return;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (lchown(e.path().c_str(), nobody, nobody) != 0) return;
}

// One way to break the store and what the check must say of it. The constructor gives the last two
// fields defaults, so a row can stop at the exit code; the two rows that leave a program out of
// PATH fill them in.
struct Case {
    const char* what;
    std::function<void(const DemoCopy&)> break_it;
    std::vector<std::string> args;  // after --check
    std::string finding;            // a line of the output, whole; "" for none
    int exit_code;
    std::string cwd;   // under the copy
    std::string path;  // a program left out of PATH; "" keeps the test's
    Case(const char* w, std::function<void(const DemoCopy&)> b, std::vector<std::string> a,
         std::string f, int code, std::string dir = "STORE", std::string without = "")
        : what(w),
          break_it(std::move(b)),
          args(std::move(a)),
          finding(std::move(f)),
          exit_code(code),
          cwd(std::move(dir)),
          path(std::move(without)) {}
};

void write_at(const DemoCopy& d, const std::string& name, const std::string& bytes) {
    write_file(d.store(name), bytes);
}

// A directory of programs that has the shipped tools' helpers but not `left_out`.
std::string path_without(const DemoCopy& d, const std::string& left_out) {
    std::string bin = d.dir.file("bin");
    fs::create_directories(bin);
    for (const char* program : {"zip", "sz", "bash", "env", "dirname", "sed", "tr"}) {
        if (left_out == program) continue;
        // The lookup uses the test's own PATH. A program this machine lacks gets no link, and the
        // newline after the path is stripped, as it would otherwise become part of the link's
        // target.
        std::string found = run_output(std::string("command -v ") + program);
        while (!found.empty() && found.back() == '\n') found.pop_back();
        if (!found.empty()) fs::create_symlink(found, bin + "/" + program);
    }
    return bin;
}

TEST(StoreCheck, EachFaultOfABrokenStoreIsFound) {
    const std::string key = "q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM=\n";
    const std::string long_dir = "DEPARTMENT-WITH-A-VERY-LONG-NAME-OF-41-C";  // 40, and "/"
    const std::string dir_38 = "DEPARTMENT-WITH-A-NAME-OF-38-CHARACTER";
    const Case cases[] = {
        {"the demo as shipped", [](const DemoCopy&) {}, {"CORVSTR.CNF"}, "", 0},
        {"an order key",
         [&](const DemoCopy& d) { write_at(d, "ORDERS.KEY", key); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF: the store is sound",
         0},
        {"no order key",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:13: note: card orders are taken without an order key (ORDERS.KEY): "
         "ccorder.dat holds them in the clear",
         0},
        {"a malformed order key",
         [](const DemoCopy& d) { write_at(d, "ORDERS.KEY", "abc\n"); },
         {"CORVSTR.CNF"},
         "ORDERS.KEY:1: error: the order key holds 2 bytes; a public key has 32: choice 5 is "
         "refused",
         2},
        {"no describ.lst",
         [](const DemoCopy& d) { fs::remove(d.store("DEPT2/describ.lst")); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:18: error: DEPT2\\describ.lst is missing: choice 3 (the download) ends "
         "the call, choice 1 shows nothing",
         2},
        {"no dept.scr",
         [](const DemoCopy& d) { fs::remove(d.store("DEPT1/dept.scr")); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:16: warning: DEPT1/dept.scr is missing: the department's screen is left "
         "out",
         1},
        {"no prices.lst and no howto.lst",
         [](const DemoCopy& d) {
             // prices.lst goes too, though the row looks for howto.lst: the exit code of 1 shows
             // that neither loss counts as an error.
             fs::remove(d.store("DEPT3/prices.lst"));
             fs::remove(d.store("DEPT3/howto.lst"));
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:20: warning: DEPT3/howto.lst is missing: choice 4 shows nothing",
         1},
        {"a department directory that is not there",
         [](const DemoCopy& d) { d.config_line(18, "RADIO/"); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:18: error: department 2 (Vintage Radio Parts): the directory RADIO/ is "
         "missing",
         2},
        {"a department directory over 40 characters",
         [&](const DemoCopy& d) {
             // The directory itself is renamed as well, so that it exists and its length is what
             // is found. 40 characters, the X and the slash make the 42 in the finding.
             fs::rename(d.store("DEPT2"), d.store(long_dir + "X"));
             d.config_line(18, long_dir + "X/");
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:18: error: department 2 (Vintage Radio Parts): the directory is 42 "
         "characters; the door keeps 40 and looks elsewhere",
         2},
        {"a department directory of 39 characters with the backslash",
         [&](const DemoCopy& d) {
             // 38 characters are given without a closing separator, and the backslash makes 39.
             // With the 11 of describ.lst that is 50, which still fits, hence a warning.
             fs::rename(d.store("DEPT1"), d.store(dir_38));
             d.config_line(16, dir_38);
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:16: warning: department 1 (Telescopes & Optics): the directory is 39 "
         "characters with its closing backslash; keep it to 38, or the names of its screens and "
         "their G variants do not fit in 50",
         1},
        {"a department directory of 40 characters with the backslash",
         [&](const DemoCopy& d) {
             // One character more than in the row above: 39 and the backslash are 40, and with
             // describ.lst 51, over the 50 a file name may have.
             fs::rename(d.store("DEPT1"), d.store(dir_38 + "S"));
             d.config_line(16, dir_38 + "S");
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:16: error: " + dir_38 +
             "S\\describ.lst is longer than the door's 50 characters for a file name",
         2},
        {"no departments",
         [](const DemoCopy& d) { d.config_line(14, "0"); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:14: error: gives 0 departments; 1 to 25 are allowed: the door ends at its "
         "start",
         2},
        {"26 departments",
         [](const DemoCopy& d) { d.config_line(14, "26"); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:14: error: gives 26 departments; 1 to 25 are allowed: the door ends at its "
         "start",
         2},
        {"more departments than lines",
         [](const DemoCopy& d) { d.config_line(14, "4"); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:21: error: department 4: the file ends before its name and directory lines",
         2},
        {"a department name over 30 characters",
         [](const DemoCopy& d) { d.config_line(15, "Telescopes, Binoculars & Optics Too"); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:15: warning: department 1 (Telescopes, Binoculars & Optic): the name is 35 "
         "characters; the menus show the first 30",
         1},
        {"a title line wider than the screen",
         [](const DemoCopy& d) { d.config_line(6, std::string(90, 'w')); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:6: warning: the title line is 90 characters; the title screen shows the "
         "first 79",
         1},
        {"a line over 255 characters",
         [](const DemoCopy& d) { d.config_line(2, std::string(300, 'b')); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:2: warning: the line is 300 characters; the door reads the first 255",
         1},
        {"a tool that is not executable",
         [](const DemoCopy& d) { chmod(d.dir.file("TOOLS/PKZIP.exe").c_str(), 0644); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:9: error: ../TOOLS/PKZIP.exe is not executable: choice 3 fails (DOS error "
         "5; chmod +x)",
         2},
        {"a tool that is not there",
         [](const DemoCopy& d) { fs::remove(d.dir.file("TOOLS/DSZ.com")); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:9: error: ../TOOLS/DSZ.com is missing: choice 3 (the download) fails (DOS "
         "error 2)",
         2},
        {"zip not on the PATH",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:9: error: the shipped tools run zip, which is not on this PATH (the Debian "
         "package zip)",
         2,
         "STORE",
         "zip"},
        {"sz not on the PATH",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:9: error: the shipped tools run sz, which is not on this PATH (the Debian "
         "package lrzsz)",
         2,
         "STORE",
         "sz"},
        {"a title screen saved as UTF-8",
         [](const DemoCopy& d) {
             write_at(d, "corvstr.scr", "\x1b[2J\r\n  \xe2\x96\x91 SHOP\r\n");
         },
         {"CORVSTR.CNF"},
         "corvstr.scr:2: warning: UTF-8 text (\"\xe2\x96\x91\"): screens are code page 437, each "
         "byte a character (iconv -f UTF-8 -t CP437)",
         1},
        {"an unknown macro",
         [](const DemoCopy& d) { write_at(d, "DEPT1/prices.lst", "Hi $USER$, $10.00 each\r\n"); },
         {"CORVSTR.CNF"},
         "DEPT1/prices.lst:1: warning: unknown macro $USER$ is shown as it is",
         1},
        {"a macro in lower case",
         [](const DemoCopy& d) { write_at(d, "corvstr.hlp", "\r\nHello $first$\r\n"); },
         {"CORVSTR.CNF"},
         "corvstr.hlp:2: warning: $first$ is shown as it is: macros are upper case ($FIRST$)",
         1},
        {"LF line ends",
         [](const DemoCopy& d) { write_at(d, "DEPT2/howto.lst", "a\nb\n"); },
         {"CORVSTR.CNF"},
         "DEPT2\\howto.lst:1: warning: LF line ends without CR: the screen shows as one long "
         "line (unix2dos)",
         1},
        {"no title screen",
         [](const DemoCopy& d) { fs::remove(d.store("corvstr.scr")); },
         {"CORVSTR.CNF"},
         "corvstr.scr: warning: corvstr.scr is missing: the title screen is left out (the door "
         "looks in its start-up directory)",
         1},
        {"no configuration file",
         [](const DemoCopy& d) { fs::remove(d.store("CORVSTR.CNF")); },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF: error: cannot be read: the door ends at its start",
         2},
        {"ccorder.dat the BBS's user cannot write",
         [](const DemoCopy& d) {
             // 0400 leaves the owner reading but not writing. own_by_nobody runs after this, so
             // when the test is root the owner becomes nobody, to whom the bits apply; root itself
             // would not be stopped by them.
             write_at(d, "DEPT3/ccorder.dat", "");
             chmod(d.store("DEPT3/ccorder.dat").c_str(), 0400);
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:20: error: cannot write DEPT3/ccorder.dat (the card orders)",
         2},
        {"ccorder.dat that others can read",
         [](const DemoCopy& d) {
             write_at(d, "DEPT3/ccorder.dat", "");
             chmod(d.store("DEPT3/ccorder.dat").c_str(), 0644);
         },
         {"CORVSTR.CNF"},
         "CORVSTR.CNF:20: warning: DEPT3/ccorder.dat can be read by other users: it holds card "
         "numbers (chmod 600)",
         1},
        {"COMMENT.DAT the BBS's user cannot write",
         [](const DemoCopy& d) {
             write_at(d, "COMMENT.DAT", "");
             chmod(d.store("COMMENT.DAT").c_str(), 0444);
         },
         {"CORVSTR.CNF"},
         "COMMENT.DAT: error: cannot write COMMENT.DAT (the sysop comments; choice C ends the "
         "call)",
         2},
        {"the door-kept USERS file the BBS's user cannot write",
         [](const DemoCopy& d) {
             write_at(d, "USERS", "");
             chmod(d.store("USERS").c_str(), 0444);
         },
         {"CORVSTR.CNF"},
         "USERS: error: cannot write USERS (the door-kept USERS file)",
         2},
        {"a store directory the BBS's user cannot write",
         [](const DemoCopy& d) { chmod(d.store().c_str(), 0555); },
         {"CORVSTR.CNF"},
         "USERS: error: cannot create USERS (the door-kept USERS file)",
         2},
        {"a store directory the BBS's user cannot write, for the work directory",
         [](const DemoCopy& d) { chmod(d.store().c_str(), 0555); },
         {"CORVSTR.CNF"},
         "NODE1: error: cannot be made: this user cannot write in the configuration's directory",
         2},
        {"a work directory the BBS's user cannot write",
         [](const DemoCopy& d) {
             // The directory is there beforehand but closed to writing, which gives a different
             // finding from the row above, where it cannot be made.
             fs::create_directory(d.store("NODE1"));
             chmod(d.store("NODE1").c_str(), 0555);
         },
         {"CORVSTR.CNF"},
         "NODE1: error: this user cannot write in the node's work directory",
         2},
        {"a CORVHOST.CNF line the door cannot take",
         [](const DemoCopy& d) { write_at(d, "CORVHOST.CNF", "SYSOP=Sam\r\nPAGE_LEN=20\r\n"); },
         {"CORVSTR.CNF"},
         "CORVHOST.CNF:2: warning: no setting is called PAGE_LEN",
         1},
        {"a sound DOOR32.SYS",
         [](const DemoCopy& d) {
             // Eleven lines, of which the ninth is the minutes left: 546 here. The next row has
             // the same file with -5 there, hence door32.sys:9 in its finding.
             write_at(
                 d, "door32.sys",
                 "2\r\n-1\r\n115200\r\nENiGMA\r\n1\r\nJane\r\nJane\r\n20\r\n546\r\n1\r\n2\r\n");
         },
         {"CORVSTR.CNF", "door32.sys"},
         "",
         0},
        {"a DOOR32.SYS the door cannot run on",
         [](const DemoCopy& d) {
             write_at(d, "door32.sys",
                      "2\r\n-1\r\n115200\r\nENiGMA\r\n1\r\nJane\r\nJane\r\n20\r\n-5\r\n1\r\n2\r\n");
         },
         {"CORVSTR.CNF", "door32.sys"},
         "door32.sys:9: error: (minutes left): \"-5\" is negative",
         2},
        {"a drop file that is not there",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF", "DOOR.SYS"},
         "DOOR.SYS: error: cannot be read (the host writes it for each call)",
         2},
        {"the demo's PCBoard system directory",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF", "../PCB"},
         "../PCB/PCBOARD.SYS: note: is not there now: the BBS writes it for each call, and the "
         "door needs it",
         0},
        {"a system directory without its USERS file",
         [](const DemoCopy& d) { fs::remove(d.dir.file("PCB/USERS")); },
         {"CORVSTR.CNF", "../PCB"},
         "../PCB/PCBOARD.DAT:29: error: the USERS file ../PCB/USERS is missing",
         2},
        {"a system directory without PCBOARD.DAT",
         [](const DemoCopy& d) { fs::remove(d.dir.file("PCB/PCBOARD.DAT")); },
         {"CORVSTR.CNF", "../PCB"},
         "../PCB/PCBOARD.DAT: error: cannot be read: the door ends at its start",
         2},
        {"a host argument that is neither",
         [](const DemoCopy&) {},
         {"CORVSTR.CNF", "../NOPE"},
         "../NOPE: error: is neither a directory nor a drop file named DOOR32.SYS, DOOR.SYS or "
         "PCBOARD.SYS",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemoCopy d;
        // The order matters. The fault is made first, so that own_by_nobody also covers the files
        // it created; the snapshot comes after all the test's own changes, the bin directory among
        // them, so that they do not count as written by the check.
        c.break_it(d);
        own_by_nobody(d.dir.path);
        std::string path = c.path.empty() ? "" : path_without(d, c.path);
        auto before = snapshot(d.dir.path);
        std::vector<std::string> args = {"--check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CheckRun r = run_door(args, d.dir.file(c.cwd), path);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
        if (!c.finding.empty()) {
            // The newline added to the finding makes it match to the end of its line: text that
            // goes on after it is a failure.
            EXPECT_NE(r.out.find(c.finding + "\n"), std::string::npos) << r.out;
        }
        // A sound store says so; only the notes may stand beside it.
        if (c.exit_code == 0) {
            EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find(": warning: "), std::string::npos) << r.out;
        }
        EXPECT_TRUE(snapshot(d.dir.path) == before) << "the check wrote something";
    }
}

// The run from elsewhere is told where the door has to start (and finds the
// store's relative directories missing from there, as the door would).
TEST(StoreCheck, FromAnotherDirectoryItSaysWhereToRun) {
    DemoCopy d;
    own_by_nobody(d.dir.path);
    CheckRun r = run_door({"--check", "STORE/CORVSTR.CNF"}, d.dir.path);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    EXPECT_NE(r.out.find("STORE/CORVSTR.CNF: warning: the check runs in "), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the door must be started in the store's directory"), std::string::npos);
}

// The pure readers: a screen's bytes and an order key's form.
TEST(StoreCheck, ScreenBytesAndKeyForms) {
    struct Screen {
        std::string bytes;
        std::vector<std::string> findings;  // as printed
    };
    // "$5, or $" and "$$$" give no finding, so a pair of dollar signs is not enough to make a
    // macro. In the fourth row E2 94 80 would be valid UTF-8, but the lone B0 cannot be, so the
    // entire text is taken as code page 437. The last row mixes its line ends, and the finding
    // names the line that lacks its CR.
    const Screen screens[] = {
        {"\xc4\xc4\xb3 CP437 box \xb0\xb1\xb2\r\n", {}},
        {"$NAME$ $FIRST$ $TIME$ $NODE$ $@$ $R$ costs $5, or $$$ off\r\n", {}},
        {"$NAME$FIRST$ $SYSOPS$\r\n", {"s:1: warning: unknown macro $SYSOPS$ is shown as it is"}},
        {"one\r\n\xe2\x94\x80 and \xb0\r\n", {}},  // one byte no UTF-8 makes it CP437
        {"a\r\nb\nc\r\n", {"s:2: warning: a line ends in LF without CR: it runs on into the next"}},
    };
    for (const Screen& s : screens) {
        CheckReport report;
        check_screen_bytes(s.bytes, "s", report);
        std::vector<std::string> got;
        for (const CheckFinding& f : report.findings) got.push_back(check_finding_text(f));
        // The full list is compared, so a finding too many fails just as a missing one does; for
        // the rows with an empty list that is the entire test.
        EXPECT_EQ(got, s.findings) << s.bytes;
    }
    struct Key {
        std::string bytes;
        bool sound;
        std::string why;
    };
    // Here the '=' may be left out, but when present it has to complete a group of four: 43
    // characters and one '=' are right, 43 and two make 45, 42 and one make 43. With q83v added
    // there are 47 characters, eleven groups of three bytes and two bytes over, hence 35.
    const Key keys[] = {
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM=\r\n", true, ""},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM", true, ""},
        {"", false, "is empty"},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM=\nsecond\n", false,
         "holds more than one line"},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDI!M=", false, "is not base64"},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiMq83v", false,
         "holds 35 bytes; a public key has 32"},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM==", false, "is not base64"},
        {"q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIi=", false, "is not base64"},
    };
    for (const Key& k : keys) {
        std::string why;
        EXPECT_EQ(order_key_well_formed(k.bytes, why), k.sound) << k.bytes;
        EXPECT_EQ(why, k.why) << k.bytes;
    }
}

// --help and --version answer at once, with exit 0, and write nothing: no
// $door.err, no files, in a directory the user could write.
TEST(CommandLine, HelpAndVersionWriteNothing) {
    ScratchDir dir;
    // When the test is root, the program runs as nobody, who does not own this directory. Open to
    // all, it stays empty by the program's doing and not for lack of rights.
    chmod(dir.path.c_str(), 0777);
    CheckRun help = run_door({"--help"}, dir.path);
    EXPECT_EQ(help.exit_code, 0);
    for (const char* part :
         {"corvstr CONFIG_FILE SYSTEM_DIR [CALL_MODE] [LOCAL]",
          "corvstr CONFIG_FILE DROP_FILE [CALL_MODE] [LOCAL]", "corvstr --attach [NODE | --list]",
          "corvstr --check CONFIG_FILE [DROP_FILE | SYSTEM_DIR]", "VEXCOM1", "VEXCHARSET",
          "VEXRUNDIR", "The sysop's manual: "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    EXPECT_NE(help.out.find("sysop-guide.md"), std::string::npos);
    CheckRun version = run_door({"--version"}, dir.path);
    EXPECT_EQ(version.exit_code, 0);
    // rfind with position 0 can match only at the start, so this tests how the output begins; what
    // follows the version line is left open.
    EXPECT_EQ(version.out.rfind("corvstr (The Corvane Store) 3.3\n", 0), 0u) << version.out;
    EXPECT_TRUE(fs::is_empty(dir.path));
    // A wrong --check is told how to give it, and writes nothing either.
    CheckRun wrong = run_door({"--check"}, dir.path);
    EXPECT_EQ(wrong.exit_code, 2);
    EXPECT_NE(wrong.out.find("usage: corvstr --check CONFIG_FILE"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path));
}

}  // namespace
