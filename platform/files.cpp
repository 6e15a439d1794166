// platform/files.cpp - the door's files on POSIX: descriptors opened
// close-on-exec, reads and writes that go on after a signal, fcntl record
// locks tried with a bounded wait, in-place and rename-over rewrites, room
// reserved ahead, unnamed files linked in later.
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"

namespace {

// The value after the switch covers a number outside the enum, which then opens read-only instead
// of with stray flags.
int open_flags(FileAccess access) {
    switch (access) {
        case FileAccess::read:
            return O_RDONLY;
        case FileAccess::write:
            return O_WRONLY;
        case FileAccess::both:
            return O_RDWR;
    }
    return O_RDONLY;
}

// Writes from p on (at offset, or at the file position when offset < 0);
// done counts what went, err the errno that stopped it (0: all of it).
size_t write_fully(int fd, const void* bytes, size_t count, int64_t offset, int& err) {
    // The byte pointer lets each round go on at p + done, since one system call may take only part
    // of the buffer. With an offset, pwrite leaves the descriptor's file position where it was.
    auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    err = 0;
    while (done < count) {
        ssize_t n = offset < 0 ? ::write(fd, p + done, count - done)
                               : ::pwrite(fd, p + done, count - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        // A write that takes nothing yet reports no error would loop forever, so it is counted as
        // a full disk.
        if (n == 0) {
            err = ENOSPC;
            break;
        }
        done += size_t(n);
    }
    return done;
}

// Progress outranks the error: 300 of 512 bytes followed by ENOSPC gives 300, and the reason
// travels only through stopped_by. With nothing written, the same stop gives -ENOSPC.
int64_t write_result(size_t done, int err) {
    if (done == 0 && err != 0) return -err;
    return int64_t(done);
}

// Offsets count from the start of the file, so the descriptor's position does not matter. A length
// of 0 reaches to the end however far the file grows later.
struct flock lock_record(short type, int64_t start, int64_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(start);
    fl.l_len = off_t(length);
    return fl;
}

// 0 taken, else the errno of the try (EAGAIN or EACCES: someone holds it).
int try_lock(int fd, short type, int64_t start, int64_t length) {
    struct flock fl = lock_record(type, start, length);
    for (;;) {
        // F_SETLK returns at once instead of sleeping, which leaves the waiting, and its bound, to
        // file_lock.
        if (fcntl(fd, F_SETLK, &fl) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

long lock_holder(int fd, short type, int64_t start, int64_t length) {
    struct flock fl = lock_record(type, start, length);
    // F_GETLK overwrites fl with a lock that stands in the way, or sets F_UNLCK when none does.
    // The holder may have let go since the failed try, so 0 is an ordinary answer here.
    if (fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
    return fl.l_pid > 0 ? long(fl.l_pid) : 0;
}

// "data/users" gives "data", "/users" gives "/", and a bare "users" gives ".".
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

int file_open(const std::string& path, FileAccess access) {
    for (;;) {
        int fd = ::open(path.c_str(), open_flags(access) | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) return -errno;
    }
}

int file_create(const std::string& path, unsigned mode, bool truncate) {
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : 0);
    for (;;) {
        int fd = ::open(path.c_str(), flags, mode_t(mode));
        if (fd >= 0) return fd;
        if (errno != EINTR) return -errno;
    }
}

void file_close(int fd) {
    // A negative value is let through quietly, so the -errno of a failed open can be passed here.
    if (fd >= 0) ::close(fd);
}

// Unlike the writes, a short read is returned as it is and not continued; a caller that needs the
// full count must loop.
int64_t file_read(int fd, void* buffer, size_t count) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, count);
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

int64_t file_pread(int fd, void* buffer, size_t count, int64_t offset) {
    for (;;) {
        ssize_t n = ::pread(fd, buffer, count, off_t(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -errno;
    }
}

int64_t file_write(int fd, const void* bytes, size_t count, int* stopped_by) {
    int err;
    size_t done = write_fully(fd, bytes, count, -1, err);
    if (stopped_by) *stopped_by = err;
    return write_result(done, err);
}

int64_t file_pwrite(int fd, const void* bytes, size_t count, int64_t offset, int* stopped_by) {
    // write_fully takes a negative offset to mean the file position, so it has to be turned away
    // before it gets there.
    if (offset < 0) return -EINVAL;
    int err;
    size_t done = write_fully(fd, bytes, count, offset, err);
    if (stopped_by) *stopped_by = err;
    return write_result(done, err);
}

int64_t file_seek(int fd, int64_t offset, int whence) {
    int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : -1;
    if (w < 0) return -EINVAL;
    off_t pos = ::lseek(fd, off_t(offset), w);
    return pos < 0 ? -errno : int64_t(pos);
}

int64_t file_size(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -errno;
    return int64_t(st.st_size);
}

int file_truncate(int fd, int64_t size) {
    for (;;) {
        if (::ftruncate(fd, off_t(size)) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int file_sync(int fd) {
    if (::fdatasync(fd) == 0) return 0;
    // A device or a file system that keeps nothing to sync.
    return errno == EINVAL || errno == EROFS ? 0 : -errno;
}

bool file_is_regular(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool file_is_writable(int fd) {
    int mode = fcntl(fd, F_GETFL);
    // The access mode is a field, not a set of bits, and O_RDONLY is 0 on Linux; hence the mask
    // and comparison.
    return mode >= 0 && (mode & O_ACCMODE) != O_RDONLY;
}

bool file_still_at(int fd, const std::string& path) {
    struct stat open_one, named;
    if (fstat(fd, &open_one) != 0 || stat(path.c_str(), &named) != 0) return false;
    // An inode number is unique only within its device, so both must match.
    return open_one.st_dev == named.st_dev && open_one.st_ino == named.st_ino;
}

PathKind path_kind(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, and every failure counts as missing: a dangling link or a
    // directory that may not be searched looks the same as no file.
    if (stat(path.c_str(), &st) != 0) return PathKind::missing;
    if (S_ISREG(st.st_mode)) return PathKind::regular;
    if (S_ISDIR(st.st_mode)) return PathKind::directory;
    return PathKind::other;
}

int path_unlink(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return -errno;
}

int path_mkdir(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    // Kept now because the stat inside path_kind may overwrite errno.
    int err = errno;
    if (err == EEXIST && path_kind(path) == PathKind::directory) return 0;
    return -err;
}

int path_rename_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -errno;
    // A file system without the no-replace rename.
    if (::access(to.c_str(), F_OK) == 0) return -EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

std::string current_directory() {
    char buf[4096];
    if (!::getcwd(buf, sizeof buf)) return std::string();
    return std::string(buf);
}

int file_write_in_place(int fd, int64_t offset, const void* bytes, size_t count) {
    int64_t size = file_size(fd);
    if (size < 0) return int(size);
    auto* p = static_cast<const uint8_t*>(bytes);
    int64_t end = offset + int64_t(count);
    int err = 0;
    if (end > size) {
        // With size 100, offset 90 and count 30, end is 120 and from is 100: the last 20 bytes,
        // from p + 10, go first, then 10 bytes at 90. An offset of 150 starts the tail at 150, and
        // nothing lies inside the old size.
        int64_t from = offset > size ? offset : size;
        size_t beyond = size_t(end - from);
        if (write_fully(fd, p + (from - offset), beyond, from, err) != beyond) {
            file_truncate(fd, size);
            return -(err ? err : ENOSPC);
        }
    }
    // Reached only once the growth has succeeded, so a disk too full to grow the file is noticed
    // before an old byte changes.
    if (offset < size) {
        size_t inside = size_t((end < size ? end : size) - offset);
        if (write_fully(fd, p, inside, offset, err) != inside) return -(err ? err : EIO);
    }
    return file_sync(fd);
}

int file_replace(const std::string& path, const void* bytes, size_t count, unsigned mode) {
    struct stat old;
    bool replacing = stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::string dir = directory_of(path);
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // Lasts across calls, so that later rewrites in this process try fresh names; the process id
    // keeps other processes apart.
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "data/users", process 412 and counter 7 this is "data/.users.412.7". The same
        // directory keeps the rename within one file system.
        temp = dir + "/." + base + "." + std::to_string(getpid()) + "." + std::to_string(++counter);
        // O_EXCL refuses a leftover file of that name; the loop then moves on to the next number.
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode));
        if (fd < 0 && errno != EEXIST && errno != EINTR) return -errno;
    }
    if (fd < 0) return -EEXIST;
    int err = 0;
    bool whole = write_fully(fd, bytes, count, 0, err) == count;
    // The umask may have trimmed the mode given to open, so the old permissions are set
    // explicitly.
    if (whole && replacing && fchmod(fd, old.st_mode & 07777) != 0) err = errno;
    // Must come before the rename, or a crash could leave path naming a file whose content never
    // reached the disk.
    if (whole && err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (!whole || err != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        // No error so far with everything written means the rename failed; its errno is read
        // before unlink can change it.
        if (err == 0) err = whole ? errno : ENOSPC;
        ::unlink(temp.c_str());
        return -err;
    }
    return 0;
}

int file_reserve(int fd, int64_t offset, int64_t length) {
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length)) == 0) return 0;
        if (errno != EINTR) return -errno;
    }
}

int file_open_unnamed(const std::string& dir, unsigned mode) {
    std::string d = dir.empty() ? "." : dir;
    for (;;) {
        // The file vanishes when its last descriptor closes, unless file_link_unnamed has named it
        // by then.
        int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode_t(mode));
        if (fd >= 0) return fd;
        if (errno != EINTR) return -errno;
    }
}

int file_link_unnamed(int fd, const std::string& path) {
    // The entry under /proc is a symbolic link to the open file; AT_SYMLINK_FOLLOW makes linkat
    // link the file itself. The descriptor must still be open.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return -errno;
}

// POSIX record locks belong to the process: two descriptors in it do not shut each other out, and
// closing any descriptor of the file drops its locks there.
LockResult file_lock(int fd, int64_t start, int64_t length, const LockWait& wait, long* holder) {
    if (holder) *holder = 0;
    // The kernel refuses a write lock on a descriptor not open for writing.
    short type = file_is_writable(fd) ? F_WRLCK : F_RDLCK;
    int err = try_lock(fd, type, start, length);
    if (err == 0) return LockResult::taken;
    if (err != EAGAIN && err != EACCES) return LockResult::failed;
    int64_t deadline = clock_real_ms() + (wait.bound_ms > 0 ? wait.bound_ms : 0);
    int pause_ms = 1;
    bool blocked_before = false;
    for (;;) {
        // Asked before the time is looked at, so an ended call is reported as such even when the
        // bound is 0 or has just passed.
        if (wait.call_ended && wait.call_ended()) {
            if (holder) *holder = lock_holder(fd, type, start, length);
            return LockResult::call_ended;
        }
        int64_t left = deadline - clock_real_ms();
        if (left <= 0) {
            if (holder) *holder = lock_holder(fd, type, start, length);
            return LockResult::busy;
        }
        if (!blocked_before && wait.before_block) wait.before_block();
        blocked_before = true;
        // A signal (SIGTERM, SIGHUP) ends the pause early with EINTR.
        poll(nullptr, 0, int(left < pause_ms ? left : pause_ms));
        // The pauses run 1, 2, 4, 8, 16, 32 and then stay at 64 ms. With a bound of 100, the first
        // six use about 63 ms, the next is cut to what is left, and one more try follows before
        // busy is returned.
        if (pause_ms < 50) pause_ms *= 2;
        err = try_lock(fd, type, start, length);
        if (err == 0) return LockResult::taken;
        if (err != EAGAIN && err != EACCES) return LockResult::failed;
    }
}

void file_unlock(int fd, int64_t start, int64_t length) {
    struct flock fl = lock_record(F_UNLCK, start, length);
    // Only an interrupted call is repeated; another error ends the loop unreported.
    while (fcntl(fd, F_SETLK, &fl) != 0 && errno == EINTR) {
    }
}
