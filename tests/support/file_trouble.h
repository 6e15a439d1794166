// tests/support/file_trouble.h - what other programs and a bad day do to the
// door's files: a lock held by another process, a small file system filled
// up (and a writer that keeps it full), a file made read-only, and a look at
// whether the door sits in its pause between two tries for a lock.
//
//   LockHeld held(bbs.users_file);      // another process holds USERS
//   SmallDisk disk(bbs.system_dir);     // a tmpfs there (root only)
//   if (!disk.mounted) GTEST_SKIP() << disk.why;
//   disk.fill();
#pragma once

#include <sys/types.h>

#include <string>

// Another process holding an exclusive POSIX lock on the whole file (made
// when missing) until release() or the destructor.
struct LockHeld {
    explicit LockHeld(const std::string& path);
    ~LockHeld();
    LockHeld(const LockHeld&) = delete;
    LockHeld& operator=(const LockHeld&) = delete;
    void release();
    pid_t pid = -1;
    bool held = false;

   private:
    int go = -1;
};

// A tmpfs of a few hundred KiB mounted on dir (an existing directory), the
// plain files that were in dir carried onto it (modes and times kept), taken
// off again by the destructor; only root may mount, so `why` says why not.
struct SmallDisk {
    explicit SmallDisk(const std::string& dir, int kib = 256);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Takes every free block (a file of its own); true when the disk is full.
    bool fill();
    std::string dir;
    bool mounted = false;
    std::string why;
};

// Other programs writing to the full disk meanwhile: whatever block is
// freed they take at once (they keep trying, a core's worth each), until the
// destructor stops them.
struct DiskWriter {
    explicit DiskWriter(const std::string& dir);
    ~DiskWriter();
    DiskWriter(const DiskWriter&) = delete;
    DiskWriter& operator=(const DiskWriter&) = delete;
    pid_t pids[3] = {-1, -1, -1};
};

// The file made read-only for everyone, root too (a read-only bind mount
// over it when running as root, else mode 0444); put back by the destructor.
struct ReadOnlyFile {
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    std::string path;
    bool bound = false;
    bool done = false;
};

// Waits until the process sits in a pause between two tries for a lock (a
// poll on no descriptors), false when the deadline passes first.
bool wait_for_lock_pause(pid_t pid, int deadline_ms = 10000);
