// tests/support/file_trouble.cpp - locks held elsewhere, small file systems,
// a writer that keeps one full, read-only files, the door's lock pause seen
// from /proc.
#include "tests/support/file_trouble.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/fixtures.h"

LockHeld::LockHeld(const std::string& path) {
    int ready[2], wait_go[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(wait_go, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid = fork();
    if (pid == 0) {
        // Only calls that are safe after fork in a program with threads.
        close(ready[0]);
        close(wait_go[1]);
        char answer = 'F';
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0) answer = 'L';
        // Nothing else of the test's stays open here: a caller's socket held
        // by this process would never hang up.
        int keep[3] = {fd, ready[1], wait_go[0]};
        std::sort(keep, keep + 3);
        int from = 3;
        for (int k : keep) {
            if (k > from) close_range(unsigned(from), unsigned(k - 1), 0);
            if (k >= from) from = k + 1;
        }
        close_range(unsigned(from), ~0U, 0);
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        char c;
        while (read(wait_go[0], &c, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(wait_go[0]);
    go = wait_go[1];
    char answer = 0;
    if (pid > 0 && read(ready[0], &answer, 1) == 1) held = answer == 'L';
    close(ready[0]);
}

void LockHeld::release() {
    if (go >= 0) close(go);
    go = -1;
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
    held = false;
}

LockHeld::~LockHeld() {
    release();
}

namespace {

struct CarriedFile {
    std::string name;
    std::string bytes;
    struct stat st;
};

// The plain files directly in dir, with their modes and times.
std::vector<CarriedFile> files_in(const std::string& dir) {
    std::vector<CarriedFile> files;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        CarriedFile f;
        f.name = e->d_name;
        if (stat((dir + "/" + f.name).c_str(), &f.st) != 0 || !S_ISREG(f.st.st_mode)) continue;
        f.bytes = read_file(dir + "/" + f.name);
        files.push_back(f);
    }
    closedir(d);
    return files;
}

}  // namespace

SmallDisk::SmallDisk(const std::string& d, int kib) : dir(d) {
    if (geteuid() != 0) {
        why = "a small file system needs root to mount it";
        return;
    }
    std::vector<CarriedFile> files = files_in(dir);
    std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why = std::string("mount tmpfs: ") + std::strerror(errno);
        return;
    }
    mounted = true;
    for (const CarriedFile& f : files) {
        std::string path = dir + "/" + f.name;
        write_file(path, f.bytes);
        chmod(path.c_str(), f.st.st_mode & 07777);
        timespec times[2] = {f.st.st_atim, f.st.st_mtim};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
}

SmallDisk::~SmallDisk() {
    if (mounted) umount2(dir.c_str(), MNT_DETACH);
}

bool SmallDisk::fill() {
    int fd = ::open((dir + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    static const char block[4096] = {};
    for (;;) {
        ssize_t n = write(fd, block, sizeof block);
        if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    // The last bytes of a page that a whole block no longer fits into.
    while (write(fd, block, 1) == 1) {
    }
    bool full = errno == ENOSPC;
    close(fd);
    return full;
}

DiskWriter::DiskWriter(const std::string& dir) {
    for (pid_t& pid : pids) {
        std::string path = dir + "/.writer" + std::to_string(&pid - pids);
        pid = fork();
        if (pid != 0) continue;
        close_range(3, ~0U, 0);  // none of the test's descriptors held here
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Without a pause: a block that comes free for a moment is taken.
        static const char bytes[4096] = {};
        for (;;) {
            if (write(fd, bytes, sizeof bytes) < 0 && errno != ENOSPC) poll(nullptr, 0, 1);
        }
    }
}

DiskWriter::~DiskWriter() {
    for (pid_t pid : pids) {
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

ReadOnlyFile::ReadOnlyFile(const std::string& p) : path(p) {
    if (geteuid() == 0) {
        bound = mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        done = bound && mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                              nullptr) == 0;
    } else {
        done = chmod(path.c_str(), 0444) == 0;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (bound)
        umount2(path.c_str(), MNT_DETACH);
    else if (done)
        chmod(path.c_str(), 0644);
}

// /proc/PID/syscall: the number of the call it sits in, then its arguments.
static bool in_lock_pause(pid_t pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    std::string fds, count;
    if (!(in >> number >> fds >> count)) return false;
    bool poll_call = false;
#ifdef SYS_poll
    poll_call = number == SYS_poll;
#endif
    poll_call = poll_call || number == SYS_ppoll;
    // Under qemu-user the call the kernel sees is the emulator's own, by the
    // numbers of the machine it runs on (x86-64: poll 7, ppoll 271).
    if (user_mode_emulation) poll_call = poll_call || number == 7 || number == 271;
    return poll_call && fds == "0x0" && count == "0x0";
}

bool wait_for_lock_pause(pid_t pid, int deadline_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (ms_left(end) > 0) {
        if (in_lock_pause(pid)) return true;
        poll(nullptr, 0, 1);
    }
    return false;
}
