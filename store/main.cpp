// store/main.cpp - the program's entry: the door's start routines, then the
// store's main flow, which never returns; or, with --attach, the sysop's
// console attached to a running door; --check, the store checker; --help and
// --version, which print and return at once.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/store.h"
#include "store/store_check.h"
#include "sysop/attach_console.h"

namespace {

// Goes out through fputs, not as a printf format, so a percent sign in the text would print as it
// stands. The manual's path is missing here because it is worked out at run time and printed as a
// line of its own after this text.
const char* const usage_text =
    "The Corvane Store 3.3, an on-line store door for BBS packages\n"
    "\n"
    "Usage:\n"
    "  corvstr CONFIG_FILE SYSTEM_DIR [CALL_MODE] [LOCAL]\n"
    "  corvstr CONFIG_FILE DROP_FILE [CALL_MODE] [LOCAL]\n"
    "  corvstr --attach [NODE | --list]\n"
    "  corvstr --check CONFIG_FILE [DROP_FILE | SYSTEM_DIR]\n"
    "  corvstr --help | --version\n"
    "\n"
    "  CONFIG_FILE  the store's configuration (CORVSTR.CNF); start the door in the\n"
    "               store's directory\n"
    "  SYSTEM_DIR   a PCBoard system directory: PCBOARD.SYS, PCBOARD.DAT, USERS\n"
    "  DROP_FILE    the host's DOOR32.SYS, DOOR.SYS or PCBOARD.SYS (any case): the\n"
    "               door then keeps its own USERS file and a work directory per node\n"
    "  CALL_MODE    one word; its first letter decides what the door enforces\n"
    "               (none: the time limit; N: no warnings; R: nothing; G: nothing)\n"
    "  LOCAL        the sysop alone on this terminal (last, in capitals)\n"
    "  --attach     the sysop's console of a running door (Ctrl-] detaches);\n"
    "               --list shows the running doors\n"
    "  --check      reads the store as the door would and reports what would stop\n"
    "               or spoil a call; exit 0 sound, 1 warnings only, 2 errors\n"
    "\n"
    "Settings (environment variables, all optional):\n"
    "  VEXCOM1, VEXCOM2    the caller's line: a tty path, stdio, fd:N, telnet:N,\n"
    "                      tcp:HOST:PORT or telnet:HOST:PORT\n"
    "  VEXCHARSET          the caller's terminal: cp437 (the door's bytes), utf8, or\n"
    "                      auto (asked of the terminal itself)\n"
    "  VEXCLEARHOME        off: a clear screen is sent without ESC[H\n"
    "  VEXDRIVE_<letter>   the directory a DOS drive stands for\n"
    "  VEXLPT<n>           where the printer LPTn goes\n"
    "  VEXDEBUG            on: the debug log DEBUG.OUT in the current directory\n"
    "  VEXRUNDIR           where running doors offer their consoles\n"
    "  VEXSCREENDUMP       a file the local screen is written to at each wait\n"
    "  DSZLOG, COMSPEC, EXTUSER, CONFINFO  as a PCBoard door reads them\n"
    "\n"
    "Exit codes: 0 after a normal end, 99 after a fatal error (recorded in\n"
    "$door.err in the current directory).\n";

// The manual beside an installed door, else in a source tree, else where the
// Debian package puts it.
std::string manual_path() {
    std::string bin = host_program_directory();
    // The first hit wins. For a program in /usr/local/bin the first candidate comes to
    // /usr/local/share/doc/corvane/sysop-guide.md; for one in tree/build the second comes to
    // tree/docs/sysop-guide.md.
    for (const char* relative :
         {"/../share/doc/corvane/sysop-guide.md", "/../docs/sysop-guide.md"}) {
        std::string path = bin + relative;
        // With an empty directory the candidate would start at the file system's root
        // ("/../share/..."), so it is refused even if such a file exists. A directory of that name
        // does not count either.
        if (!bin.empty() && path_kind(path) == PathKind::regular) return path;
    }
    // Returned without a look at the disk, so the caller gets a path to print even when no manual
    // is found.
    return "/usr/share/doc/corvane/sysop-guide.md";
}

}  // namespace

// An option counts only as the first argument and in exactly this spelling; anything else, no
// arguments included, goes on to store_main. The memory call stands ahead of every branch, so the
// attached console and the checker run under it too.
int main(int argc, char** argv) {
    // Before anything is read: what the door holds never reaches a core.
    keep_memory_private();
    // argc is tested first because argv[1] is null when no argument is given, and strcmp must not
    // get a null pointer. The mode receives the whole argument list, its own option still at
    // argv[1], and its result becomes the exit code.
    if (argc > 1 && std::strcmp(argv[1], "--attach") == 0) return attach_main(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) return check_main(argc, argv);
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage_text, stdout);
        // The temporary string from manual_path() lives until the printf call is over, so its
        // c_str() stays valid for the printing.
        std::printf("The sysop's manual: %s\n", manual_path().c_str());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("corvstr (The Corvane Store) 3.3\ndoor runtime 3.0 of 06-02-89\n", stdout);
        return 0;
    }
    store_main(argc, argv);
}
