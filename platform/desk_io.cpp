// platform/desk_io.cpp - corvane-orders's files and terminal: record locks
// as the door takes them, whole-file rewrites that never truncate (a new
// file beside the old, synced, renamed over it), private directories and
// the passphrase without echo.
#include "platform/desk_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"

// Turns each failing system call into a message that names the path, and builds locked reads,
// whole-file rewrites, directory making and line input on a few shared helpers. A locked rewrite
// runs in order: open_locked fills a LockedFile, read_locked and replace_locked work through it,
// and close_locked ends the lock. Both ways of writing go through new_file_beside, so a file's
// path gets its new contents in one step, after they are synced. The lock belongs to the file and
// not to its name, so open_locked compares the two before it hands the descriptor out.
static std::string reason(const std::string& path, int err) {
    return path + ": " + std::strerror(err);
}

// The zeroed l_start and l_len cover the file from its first byte to its end however far it grows,
// so later appends are locked too. An exclusive lock needs a descriptor open for writing, which is
// why open_locked picks O_RDWR for it. On failure errno is left for the caller to tell a held lock
// from a real error.
static bool set_lock(int fd, bool exclusive, bool wait) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = short(exclusive ? F_WRLCK : F_RDLCK);
    fl.l_whence = SEEK_SET;
    int r;
    do r = fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r == 0;
}

// Device and inode together identify a file. A failed stat, such as for a path just removed,
// counts as different, so open_locked opens again and reports it missing.
static bool same_file(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

LockedOpen open_locked(const std::string& path, bool exclusive, int wait_ms, LockedFile& f,
                       std::string& error) {
    // Set once, before the loop: opening a replaced file anew doesn't extend the wait, though each
    // new descriptor gets at least one try at the lock.
    int64_t deadline = clock_real_ms() + wait_ms;
    for (;;) {
        int fd;
        do fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            if (errno == ENOENT) return LockedOpen::missing;
            error = reason(path, errno);
            return LockedOpen::failed;
        }
        // Tried every few milliseconds up to the deadline: a door holds the
        // lock only for the length of one write.
        bool locked = set_lock(fd, exclusive, false);
        while (!locked && (errno == EAGAIN || errno == EACCES) && clock_real_ms() < deadline) {
            poll(nullptr, 0, 5);
            locked = set_lock(fd, exclusive, false);
        }
        if (!locked) {
            // Kept before close, which may change errno.
            int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES) {
                error = path + ": locked by another program for more than " +
                        std::to_string(wait_ms / 1000) + " s";
                return LockedOpen::busy;
            }
            error = reason(path, err);
            return LockedOpen::failed;
        }
        if (same_file(fd, path)) {
            f.fd = fd;
            f.path = path;
            return LockedOpen::open;
        }
        ::close(fd);  // replaced while we waited: the new one is the file
    }
}

bool read_locked(const LockedFile& f, std::string& bytes, std::string& error) {
    bytes.clear();
    char buffer[65536];
    // pread with its own offset leaves the descriptor's position alone, so each call starts at
    // byte 0. A file of 70000 bytes can come as 65536, then 4464, then 0, which ends the loop. It
    // reads through f.fd because closing a second descriptor of the same file would drop the
    // process's fcntl lock.
    for (off_t at = 0;;) {
        ssize_t n = pread(f.fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = reason(f.path, errno);
            return false;
        }
        if (n == 0) return true;
        bytes.append(buffer, size_t(n));
        at += n;
    }
}

static bool write_all_to(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take only part of the bytes; the rest goes in the next round.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// A new file beside path, filled, synced and closed; its name, or "" (with
// error) when any of it failed, the new file then removed.
static std::string new_file_beside(const std::string& path, std::string_view bytes, int mode,
                                   const struct stat* owner, std::string& error) {
    // The same directory means the same file system, which rename and link both need. mkostemp
    // puts the final name into part itself.
    std::string part = path + ".new-XXXXXX";
    int fd = mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason(path, errno);
        return "";
    }
    // fchmod sets the mode exactly, with no umask applied. Each later step runs only while good
    // holds, so errno still belongs to the first failure when it is saved below.
    bool good = fchmod(fd, mode_t(mode)) == 0;
    if (good && owner) {
        struct stat st;
        good = fstat(fd, &st) == 0;
        if (good && (st.st_uid != owner->st_uid || st.st_gid != owner->st_gid))
            good = fchown(fd, owner->st_uid, owner->st_gid) == 0;
    }
    good = good && write_all_to(fd, bytes) && fsync(fd) == 0;
    int err = errno;
    // close can report a write error that came late, so its failure also discards the new file.
    if (::close(fd) != 0 && good) {
        good = false;
        err = errno;
    }
    if (!good) {
        unlink(part.c_str());
        // A write that returns 0 need not set errno, hence EIO as the fallback.
        error = reason(path, err ? err : EIO);
        return "";
    }
    return part;
}

// The rename or link is an entry in the directory, so the directory needs its own sync to survive
// a crash. A failure here is not reported, as the new file is already in place.
static void sync_directory(const std::string& path) {
    int fd = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// Afterwards f.fd still refers to the old file, so read_locked on it would return the old bytes. A
// program waiting for the old file's lock finds through same_file that the path has moved on.
bool replace_locked(const LockedFile& f, std::string_view bytes, std::string& error) {
    struct stat st;
    if (fstat(f.fd, &st) != 0) {
        error = reason(f.path, errno);
        return false;
    }
    // The mask drops the file type and keeps the permission and special bits: 0100640 becomes
    // 0640.
    std::string part = new_file_beside(f.path, bytes, int(st.st_mode & 07777), &st, error);
    if (part.empty()) return false;
    if (rename(part.c_str(), f.path.c_str()) != 0) {
        error = reason(f.path, errno);
        unlink(part.c_str());
        return false;
    }
    sync_directory(f.path);
    return true;
}

void close_locked(LockedFile& f) {
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
}

bool write_file_whole(const std::string& path, std::string_view bytes, int mode, bool must_be_new,
                      std::string& error) {
    std::string part = new_file_beside(path, bytes, mode, nullptr, error);
    if (part.empty()) return false;
    // link() never replaces: a file made meanwhile is kept.
    int r = must_be_new ? link(part.c_str(), path.c_str()) : rename(part.c_str(), path.c_str());
    int err = errno;
    // After link the file has two names and the temporary one must go; after a successful rename
    // it is already gone.
    if (must_be_new || r != 0) unlink(part.c_str());
    if (r != 0) {
        error = err == EEXIST ? path + " is there already" : reason(path, err);
        return false;
    }
    sync_directory(path);
    return true;
}

bool read_small_file(const std::string& path, size_t limit, std::string& bytes, bool& missing,
                     std::string& error) {
    bytes.clear();
    missing = false;
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = reason(path, errno);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = reason(path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
        // Tested after each block, so a file of exactly limit bytes passes and a longer one stops
        // the reading early.
        if (bytes.size() > limit) {
            error = path + ": longer than " + std::to_string(limit) + " bytes";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

int file_mode_bits(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool make_private_directory(const std::string& path, std::string& error) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        // A directory already there is accepted with the mode it has.
        if (S_ISDIR(st.st_mode)) return true;
        error = path + " is not a directory";
        return false;
    }
    std::string above = directory_of(path);
    if (above != path && above != "." && above != "/" && !make_private_directory(above, error))
        return false;
    // EEXIST also occurs for a path with a trailing slash: for "a/b/" the call for the directory
    // above has just made "a/b".
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = reason(path, errno);
        return false;
    }
    return true;
}

std::string sysop_settings_directory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and an empty HOME counts as not set.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/corvane";
    const char* home = std::getenv("HOME");
    std::string base = home && home[0] ? home : "";
    if (base.empty()) {
        struct passwd* pw = getpwuid(getuid());
        if (pw && pw->pw_dir) base = pw->pw_dir;
    }
    return base + "/.config/corvane";
}

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Reads byte by byte so that nothing after the newline is taken from the descriptor. An empty line
// returns true, while end of input or an error before any kept byte returns false.
static bool read_line_from(int fd, size_t limit, std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (c == '\n') break;
        // Bytes past the limit are read and dropped up to the newline: with limit 3, "abcd" gives
        // "abc".
        if (line.size() < limit) line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

bool read_terminal_secret(std::string_view prompt, std::string& answer) {
    // /dev/tty is the controlling terminal, so the prompt works even with standard input
    // redirected.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{}, quiet{};
    if (tcgetattr(fd, &saved) != 0) {
        ::close(fd);
        return false;
    }
    quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL still echoes the newline, so the cursor leaves the prompt's line.
    quiet.c_lflag |= ECHONL;
    write_all_to(fd, prompt);
    // TCSAFLUSH also discards input typed but not yet read.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    bool got = read_line_from(fd, 1024, answer);
    // Terminal settings outlast the descriptor, so they are put back whether or not a line came.
    tcsetattr(fd, TCSAFLUSH, &saved);
    ::close(fd);
    return got;
}

bool read_standard_input_line(size_t limit, std::string& line) {
    return read_line_from(0, limit, line);
}
