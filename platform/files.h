// platform/files.h - the door's files on Linux: every open, read, write,
// seek, record lock, rename, sync and look at a path that the door makes for
// its files. Results are counts or descriptors, or -errno; nothing here
// shows a message. A lock is waited for with a bound and gives up at once
// when the caller of the wait says the call has ended; a rewrite never cuts
// a file before its new content is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class FileAccess { read, write, both };
// What a path names now.
enum class PathKind { missing, regular, directory, other };

// Close-on-exec, a signal never taken as a failure. A descriptor or -errno.
int file_open(const std::string& path, FileAccess access);
// Read and write, made with mode (the umask applies) when missing; cut to
// length 0 when truncate.
int file_create(const std::string& path, unsigned mode, bool truncate);
void file_close(int fd);

// Bytes read, 0 at the end, or -errno.
int64_t file_read(int fd, void* buffer, size_t count);
int64_t file_pread(int fd, void* buffer, size_t count, int64_t offset);
// All of it unless the system stops (a full disk): the count written, or
// -errno when not one byte could be; stopped_by gets the errno of a count
// that is short (0 when all went).
int64_t file_write(int fd, const void* bytes, size_t count, int* stopped_by = nullptr);
int64_t file_pwrite(int fd, const void* bytes, size_t count, int64_t offset,
                    int* stopped_by = nullptr);
// whence 0 from the start, 1 from here, 2 from the end: the new position.
int64_t file_seek(int fd, int64_t offset, int whence);
int64_t file_size(int fd);
int file_truncate(int fd, int64_t size);
// The data on the disk (a no-op where the file system keeps none).
int file_sync(int fd);
bool file_is_regular(int fd);
bool file_is_writable(int fd);  // opened for writing
// Whether path still names the file that fd has open (no rename over it).
bool file_still_at(int fd, const std::string& path);

PathKind path_kind(const std::string& path);
// 0 when the file is gone afterwards (also when it was never there).
int path_unlink(const std::string& path);
// 0 when a directory is there afterwards.
int path_mkdir(const std::string& path);
// A rename that never replaces the destination (-EEXIST then).
int path_rename_no_replace(const std::string& from, const std::string& to);
std::string current_directory();  // empty when it cannot be had

// Rewrites that survive a full disk and a crash mid-write.
// count bytes at offset of an open file, in place: what lies beyond the old
// end goes first and is cut off again when it cannot be written whole, so a
// failure leaves the old content; then synced. 0 or -errno.
int file_write_in_place(int fd, int64_t offset, const void* bytes, size_t count);
// A new file of these bytes beside path (same directory), synced and renamed
// over it: path holds the old content or the new, never a part. The mode of
// the file it replaces is kept; a new one gets mode. 0 or -errno.
int file_replace(const std::string& path, const void* bytes, size_t count, unsigned mode);

// Room on the disk for what a file will be given later.
// Blocks for [offset, offset + length) allocated without changing the size.
int file_reserve(int fd, int64_t offset, int64_t length);
// A file with no name yet in the directory dir (empty: the current one).
int file_open_unnamed(const std::string& dir, unsigned mode);
// Gives an unnamed file the name path; -EEXIST when path is taken.
int file_link_unnamed(int fd, const std::string& path);

// Record locks (POSIX, so also between nodes on a network file system).
enum class LockResult {
    taken,
    busy,        // the bound passed while another process held it
    call_ended,  // call_ended said so during the wait
    failed,      // the system refused the lock itself (not a holder)
};
struct LockWait {
    int bound_ms = 0;                  // 0: one try
    bool (*call_ended)() = nullptr;    // asked between tries
    void (*before_block)() = nullptr;  // once, before the first pause
};
// Exclusive (shared on a descriptor that cannot write) for [start, start +
// length), length 0 to the end of the file. The first try costs one system
// call; then tries with short pauses (1 ms growing to 50 ms) until taken, the
// bound passes, or the call ends; a signal cuts the pause short. On busy,
// holder is the process that holds it (0 when the kernel does not tell).
LockResult file_lock(int fd, int64_t start, int64_t length, const LockWait& wait, long* holder);
void file_unlock(int fd, int64_t start, int64_t length);
