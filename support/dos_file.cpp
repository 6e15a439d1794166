// support/dos_file.cpp - the door's file layer: DOS-style handle calls on
// the platform's files with retried opens and the door's error line, record
// locks waited for with a bound, in-place and rename-over rewrites, the
// handle text driver with locked one-write appends, the fast line reader and
// the DOS memory calls. Owns current_file_name, last_dos_error and the lock
// state.
#include "support/dos_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "callerio/console.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/wait.h"
#include "support/utilities.h"

Text<64> current_file_name;
int last_dos_error = 0;
LockResult last_lock_result = LockResult::taken;
long last_lock_holder = 0;

static constexpr uint8_t ctrl_z = 26;
// Appends collected past this size reach the file at the next line's end, so
// long-open files (the debug log) do not hold everything until they close.
static constexpr size_t pending_line_limit = 4096;
// A hard bound on what one append collects without a line end.
static constexpr size_t pending_hard_limit = 60000;
// How often a locked append follows a file renamed over the one it opened.
static constexpr int replaced_file_follows = 8;

// Text-file I/O results, as the text-file layer numbers them.
static constexpr int io_read_error = 100;
static constexpr int io_write_error = text_write_error;
static constexpr int io_not_assigned = 102;
static constexpr int io_not_open = 103;
static constexpr int io_not_input = 104;
static constexpr int io_not_output = 105;

static int lock_bound_ms = default_lock_bound_ms;
static void (*lock_before_block)() = nullptr;
// The log whose last lock wait timed out: its next line only tries.
static std::string stuck_log;

void set_file_name(std::string_view name) {
    Text<64> n(name);
    strip_trailing(n);
    if (n.empty()) n = "Nul";
    current_file_name = n;
}

void dos_error_message(int dos_error) {
    last_dos_error = dos_error;
    Text<255> line = " DOS error [" + Text<40>(dos_error_reason(dos_error)) + "] on file [";
    line += current_file_name.view();
    line += "] \r\n";
    console_out(line.view());
}

// The failed call's -errno as a DOS error, shown; the call then gives -1.
static int fail(int64_t negative_errno, const std::string& path) {
    dos_error_message(dos_error_from_errno(int(-negative_errno), path));
    return -1;
}

bool dos_exists(std::string_view name) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    PathKind kind = path_kind(path);
    if (kind == PathKind::regular) return true;
    return host_is_device(current_file_name.view()) && kind == PathKind::other;
}

static FileAccess access_of(int access) {
    return access == 0 ? FileAccess::read : access == 1 ? FileAccess::write : FileAccess::both;
}

// Every open is "deny none": POSIX opens never keep other nodes out.
DosHandle dos_open(std::string_view name, int access) {
    if (!dos_exists(name)) {
        last_dos_error = 2;
        return -1;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        set_file_name(name);
        std::string path = host_path(current_file_name.view());
        int fd = file_open(path, access_of(access));
        if (fd >= 0) {
            last_dos_error = 0;
            return fd;
        }
        fail(fd, path);
    }
    return -1;
}

bool dos_read_only(std::string_view name) {
    std::string path = host_path(Text<64>(name).view());
    if (path_kind(path) != PathKind::regular) return false;
    int w = file_open(path, FileAccess::write);
    if (w >= 0) {
        file_close(w);
        return false;
    }
    if (w != -EACCES && w != -EPERM && w != -EROFS) return false;
    int r = file_open(path, FileAccess::read);
    file_close(r);
    return r >= 0;
}

// A device in /dev is opened, never made: a missing printer must not turn
// into a plain file there. A file that VEXLPTn names elsewhere is made.
static DosHandle create_file(std::string_view name, unsigned mode, bool truncate) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    bool device = host_is_device(current_file_name.view()) && path.rfind("/dev/", 0) == 0;
    int fd = device ? file_open(path, FileAccess::both) : file_create(path, mode, truncate);
    if (fd < 0) return fail(fd, path);
    last_dos_error = 0;
    return fd;
}

DosHandle dos_create(std::string_view name) {
    return create_file(name, 0666, true);
}

DosHandle dos_create_private(std::string_view name) {
    return create_file(name, 0600, true);
}

DosHandle dos_open_create(std::string_view name, bool private_file) {
    return create_file(name, private_file ? 0600 : 0666, false);
}

bool dos_mkdir(std::string_view name) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    int r = path_mkdir(path);
    if (r == 0) return true;
    fail(r, path);
    return false;
}

// Writes all of it unless the system refuses; a short count (a full disk)
// is given back as it is, unshown but with its error in last_dos_error, a
// refusal before any byte as -1.
static int64_t write_all(DosHandle h, const void* buffer, size_t count) {
    int stopped_by = 0;
    int64_t n = file_write(h, buffer, count, &stopped_by);
    if (n < 0) return fail(n, current_file_name.str());
    last_dos_error = stopped_by ? dos_error_from_errno(stopped_by, current_file_name.str()) : 0;
    return n;
}

int32_t dos_read(DosHandle h, void* buffer, uint16_t count) {
    int64_t n = file_read(h, buffer, count);
    if (n < 0) return fail(n, current_file_name.str());
    last_dos_error = 0;
    return int32_t(n);
}

int32_t dos_write(DosHandle h, const void* buffer, uint16_t count) {
    return int32_t(write_all(h, buffer, count));
}

static int32_t seek_to(DosHandle h, int64_t offset, int method) {
    int64_t pos = file_seek(h, offset, method);
    if (pos < 0) return fail(pos, current_file_name.str());
    if (pos > INT32_MAX) return fail(-EOVERFLOW, current_file_name.str());
    last_dos_error = 0;
    return int32_t(pos);
}

int32_t dos_seek(DosHandle h, int32_t offset, int method) {
    return seek_to(h, offset, method);
}

int32_t dos_seek_record(DosHandle h, uint16_t a, uint16_t b, int method) {
    return seek_to(h, int64_t(uint32_t(a) * uint32_t(b)), method);
}

void dos_close(DosHandle h) {
    file_close(h);
}

void dos_delete(std::string_view name) {
    dos_erase(name);
}

// A device is never deleted: a blank name is "Nul", and /dev/null must stay.
int dos_erase(std::string_view name) {
    set_file_name(name);
    if (host_is_device(current_file_name.view())) return 0;
    std::string path = host_path(current_file_name.view());
    int r = path_unlink(path);
    return r == 0 ? 0 : dos_error_from_errno(-r, path);
}

// On the first ^Z of the file's last 128-byte block, else at its end. A
// failed read counts as a block without ^Z; a failed seek gives -1.
int32_t seek_append_point(DosHandle h) {
    int32_t size = dos_seek(h, 0, 2);
    if (size <= 0) return size;
    int32_t p = (size - 1) / 128 * 128;
    if (dos_seek(h, p, 0) < 0) return -1;
    uint8_t block[128];
    int32_t n = dos_read(h, block, sizeof block);
    if (n < 0) return dos_seek(h, size, 0);
    for (int32_t i = 0; i < n && block[i] != ctrl_z; ++i) ++p;
    return dos_seek(h, p, 0);
}

void dos_set_lock_wait(int bound_ms, void (*before_block)()) {
    lock_bound_ms = bound_ms < 0 ? 0 : bound_ms;
    lock_before_block = before_block;
}

// The lock, waited for as its kind and the call allow; log names the log
// file. The policy is asked only when the first try finds the lock held.
static LockResult lock_as(DosHandle h, int32_t offset, int32_t length, LockKind kind,
                          const std::string& log) {
    LockWait wait;
    last_lock_result = file_lock(h, offset, length, wait, &last_lock_holder);
    if (last_lock_result != LockResult::busy) {
        if (kind == LockKind::log && last_lock_result == LockResult::taken) stuck_log.clear();
        return last_lock_result;
    }
    bool ended = wait_call_ended();
    wait.bound_ms = kind == LockKind::own   ? 0
                    : kind == LockKind::log ? std::min(lock_bound_ms, log_lock_bound_ms)
                                            : lock_bound_ms;
    if (kind == LockKind::log && !stuck_log.empty() && stuck_log == log) wait.bound_ms = 0;
    if (ended) wait.bound_ms = std::min(wait.bound_ms, ended_lock_bound_ms);
    if (!ended) wait.call_ended = wait_call_ended;
    if (!ended && kind == LockKind::shared) wait.before_block = lock_before_block;
    if (wait.bound_ms > 0) last_lock_result = file_lock(h, offset, length, wait, &last_lock_holder);
    if (kind == LockKind::log) {
        if (last_lock_result == LockResult::taken)
            stuck_log.clear();
        else if (last_lock_result == LockResult::busy)
            stuck_log = log;
    }
    return last_lock_result;
}

LockResult dos_lock(DosHandle h, int32_t offset, int32_t length) {
    return lock_as(h, offset, length, LockKind::shared, std::string());
}

void dos_unlock(DosHandle h, int32_t offset, int32_t length) {
    file_unlock(h, offset, length);
}

int32_t dos_write_in_place(DosHandle h, int32_t offset, const void* buffer, uint16_t count) {
    if (offset < 0) return fail(-EINVAL, current_file_name.str());
    int r = file_write_in_place(h, offset, buffer, count);
    if (r < 0) return fail(r, current_file_name.str());
    last_dos_error = 0;
    return count;
}

int dos_replace_file(std::string_view name, const void* bytes, size_t count, bool private_file) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    int r = file_replace(path, bytes, count, private_file ? 0600 : 0666);
    if (r < 0) {
        fail(r, path);
        return last_dos_error;
    }
    last_dos_error = 0;
    return 0;
}

// The handle text driver

static int driver_read(HandleText& f) {
    int32_t n = dos_read(f.handle, f.buffer, f.buffer_size);
    f.position = 0;
    f.end = uint16_t(n < 0 ? 0 : n);
    return n < 0 ? io_read_error : 0;
}

// A plain file as it was before an append that did not go through whole:
// its old end, and the bytes from the append point on (a ^Z and what follows
// it in the last block) put back.
struct AppendUndo {
    int32_t at = 0;
    int64_t old_size = -1;  // -1: not known
    uint8_t tail[128];
    int64_t tail_length = 0;
};

static void undo_append(DosHandle h, const AppendUndo& u) {
    if (u.tail_length > 0) file_pwrite(h, u.tail, size_t(u.tail_length), u.at);
    file_truncate(h, u.old_size);
}

// The file that the name gives now, opened in place of the one a purge
// renamed something over (or took away).
static bool follow_replaced_file(HandleText& f) {
    int fd = file_open(f.path, FileAccess::both);
    if (fd == -ENOENT) fd = file_create(f.path, f.private_file ? 0600 : 0666, false);
    if (fd < 0) {
        set_file_name(std::string_view(f.name, strnlen(f.name, sizeof f.name)));
        fail(fd, f.path);
        return false;
    }
    file_close(f.handle);
    f.handle = fd;
    return true;
}

// The file's lock, on the file that its name still gives, so that nothing is
// appended to a file replaced meanwhile. 0, or the I/O result that keeps the
// record out; a file system without locks is written to as it is.
static int lock_named_file(HandleText& f, bool& locked) {
    for (int follows = 0;; ++follows) {
        LockResult r = lock_as(f.handle, 0, 0, f.lock_kind, f.path);
        if (r == LockResult::busy || r == LockResult::call_ended) {
            last_dos_error = dos_lock_violation;
            return dos_lock_violation;
        }
        locked = r == LockResult::taken;
        if (f.path.empty() || file_still_at(f.handle, f.path)) return 0;
        if (locked) dos_unlock(f.handle, 0, 0);
        locked = false;
        if (follows == replaced_file_follows || !follow_replaced_file(f)) return io_write_error;
    }
}

// All that was collected, in one write under the file's lock, from the
// append point found under the same lock; a write that fails or stops short
// (a full disk), or a lock that cannot be had, leaves the file as it was.
// Devices are just written to.
static int write_pending(HandleText& f) {
    if (f.pending.empty()) return 0;
    bool plain = file_is_regular(f.handle);
    bool locked = false;
    int refused = plain ? lock_named_file(f, locked) : 0;
    int64_t wrote = -1;
    AppendUndo undo;
    if (!refused && plain) undo.at = seek_append_point(f.handle);
    if (!refused && undo.at >= 0) {
        if (plain) {
            undo.old_size = file_size(f.handle);
            if (undo.old_size > undo.at) {
                size_t n = size_t(undo.old_size - undo.at);
                undo.tail_length = file_pread(f.handle, undo.tail, n < 128 ? n : 128, undo.at);
            }
        }
        wrote = write_all(f.handle, f.pending.data(), f.pending.size());
        if (undo.old_size >= 0 && wrote != int64_t(f.pending.size())) undo_append(f.handle, undo);
    }
    if (locked) dos_unlock(f.handle, 0, 0);
    bool whole = wrote == int64_t(f.pending.size());
    f.pending.clear();
    if (refused) return refused;
    return whole ? 0 : io_write_error;
}

static int driver_write(HandleText& f) {
    if (f.appending) return write_pending(f);
    int32_t n = f.position ? dos_write(f.handle, f.buffer, f.position) : 0;
    bool whole = n == f.position;
    f.position = 0;
    f.end = 0;
    return whole ? 0 : io_write_error;
}

static int driver_flush(HandleText&) {
    return 0;
}

static int driver_close(HandleText& f) {
    dos_close(f.handle);
    f.handle = -1;
    f.position = 0;
    f.end = 0;
    return 0;
}

static int driver_open(HandleText& f) {
    f.driver.flush = driver_flush;
    f.driver.close = driver_close;
    std::string_view name(f.name, strnlen(f.name, sizeof f.name));
    unsigned create_mode = f.private_file ? 0600 : 0666;
    f.appending = false;
    switch (f.mode) {
        case TextMode::input:
            f.handle = dos_open(name, 0);
            f.driver.inout = driver_read;
            break;
        case TextMode::output:
            f.handle = create_file(name, create_mode, true);
            f.driver.inout = driver_write;
            break;
        case TextMode::append:
            // A missing file is made without cutting: another node may have
            // made it and written to it a moment ago.
            f.handle = dos_open(name, 2);
            if (f.handle < 0) f.handle = create_file(name, create_mode, false);
            if (f.handle >= 0) f.path = host_path(current_file_name.view());
            f.mode = TextMode::output;
            f.appending = true;
            f.driver.inout = driver_write;
            break;
        case TextMode::closed:
            break;
    }
    f.position = 0;
    f.end = 0;
    if (f.handle < 0) {
        f.mode = TextMode::closed;
        f.appending = false;
        return last_dos_error ? last_dos_error : 2;
    }
    return 0;
}

void assign_handle_text(HandleText& f, std::string_view name) {
    f.handle = -1;
    f.mode = TextMode::closed;
    f.private_file = 0;
    f.appending = false;
    f.buffer_size = sizeof f.own_buffer;
    f.buffer = f.own_buffer;
    f.position = 0;
    f.end = 0;
    f.pending.clear();
    f.lock_kind = LockKind::shared;
    f.path.clear();
    f.driver = TextDriver{};
    f.driver.open = driver_open;
    Text<64> n(name);
    std::memset(f.name, 0, sizeof f.name);
    std::memcpy(f.name, n.data(), size_t(n.length()));
    f.io_result = 0;
}

static int open_as(HandleText& f, TextMode mode) {
    if (!f.driver.open) return f.io_result = io_not_assigned;
    if (f.mode != TextMode::closed) text_close(f);
    f.mode = mode;
    f.io_result = f.driver.open(f);
    return f.io_result;
}

int text_open_read(HandleText& f) {
    return open_as(f, TextMode::input);
}
int text_open_write(HandleText& f) {
    return open_as(f, TextMode::output);
}
int text_open_append(HandleText& f) {
    return open_as(f, TextMode::append);
}

int text_open_append_private(HandleText& f) {
    f.private_file = 1;
    return open_as(f, TextMode::append);
}

// Refills an empty buffer; false at the end of the file (or a failed read).
static bool fill(HandleText& f) {
    if (f.position < f.end) return true;
    int r = f.driver.inout ? f.driver.inout(f) : io_not_open;
    if (r) f.io_result = r;
    return f.position < f.end;
}

bool text_eof(HandleText& f) {
    if (f.mode != TextMode::input) return true;
    return !fill(f) || f.buffer[f.position] == ctrl_z;
}

int text_read_char(HandleText& f) {
    if (f.mode != TextMode::input) {
        f.io_result = io_not_input;
        return -1;
    }
    f.io_result = 0;
    if (text_eof(f)) return -1;
    return f.buffer[f.position++];
}

// The rest of a line longer than 255 is skipped, as a line read does.
bool text_read_line(HandleText& f, Text<255>& line) {
    line.clear();
    if (f.mode != TextMode::input) {
        f.io_result = io_not_input;
        return false;
    }
    f.io_result = 0;
    if (text_eof(f)) return false;
    while (fill(f)) {
        uint8_t c = f.buffer[f.position];
        if (c == ctrl_z) break;
        ++f.position;
        if (c == '\n') break;
        if (c != '\r') line.push_back(char(c));
    }
    return true;
}

void text_write(HandleText& f, std::string_view s) {
    if (f.mode != TextMode::output) {
        f.io_result = io_not_output;
        return;
    }
    f.io_result = 0;
    if (f.appending) {
        f.pending.insert(f.pending.end(), s.begin(), s.end());
        if (f.pending.size() >= pending_hard_limit) f.io_result = write_pending(f);
        return;
    }
    while (!s.empty()) {
        size_t room = f.buffer_size - f.position;
        size_t n = s.size() < room ? s.size() : room;
        std::memcpy(f.buffer + f.position, s.data(), n);
        f.position = uint16_t(f.position + n);
        s.remove_prefix(n);
        if (f.position >= f.buffer_size) {
            int r = f.driver.inout(f);
            if (r) f.io_result = r;
        }
    }
    if (f.driver.flush) f.driver.flush(f);
}

void text_writeln(HandleText& f, std::string_view s) {
    if (f.mode == TextMode::output && f.appending) {
        f.io_result = 0;
        f.pending.insert(f.pending.end(), s.begin(), s.end());
        f.pending.push_back('\r');
        f.pending.push_back('\n');
        if (f.pending.size() >= pending_line_limit) f.io_result = write_pending(f);
        return;
    }
    text_write(f, s);
    if (f.io_result == 0) text_write(f, "\r\n");
}

void text_flush(HandleText& f) {
    if (f.mode != TextMode::output) return;
    f.io_result = f.driver.inout(f);
    if (f.driver.flush) f.driver.flush(f);
}

void text_close(HandleText& f) {
    if (f.mode == TextMode::closed) {
        f.io_result = io_not_open;
        return;
    }
    int r = 0;
    if (f.mode == TextMode::output) r = f.driver.inout(f);
    if (f.driver.close) f.driver.close(f);
    f.mode = TextMode::closed;
    f.appending = false;
    f.pending.clear();
    f.io_result = r;
}

// A ^Z stays where it is, so every call after it gives the ^Z line again.
void fast_read_line(HandleText& f, Text<255>& line, int capacity) {
    if (capacity > 255) capacity = 255;
    if (capacity < 1) capacity = 1;
    line.clear();
    if (f.mode != TextMode::input) {
        line = char_text(char(ctrl_z));
        return;
    }
    for (;;) {
        if (f.position >= f.end) {
            int32_t n = dos_read(f.handle, f.buffer, f.buffer_size);
            f.position = 0;
            f.end = uint16_t(n < 0 ? 0 : n);
            if (f.end == 0) break;
        }
        uint8_t c = f.buffer[f.position];
        if (c == ctrl_z) break;
        ++f.position;
        if (c == '\n') return;
        if (c == '\r') continue;
        line.push_back(char(c));
        if (line.length() >= capacity) return;
    }
    if (line.empty()) line = char_text(char(ctrl_z));
}

void set_text_buffer(HandleText& f, uint8_t* buffer, uint16_t size) {
    if (!buffer || size == 0) {
        f.buffer = f.own_buffer;
        f.buffer_size = sizeof f.own_buffer;
    } else {
        f.buffer = buffer;
        f.buffer_size = size;
    }
    f.position = 0;
    f.end = 0;
}

// Files appended to when the door gives up

void dos_reserve_file(ReservedFile& r, std::string_view name, int32_t room) {
    file_close(r.handle);
    r = ReservedFile{};
    std::string path = host_path(Text<64>(name).view());
    PathKind kind = path_kind(path);
    if (kind == PathKind::regular) {
        r.handle = file_open(path, FileAccess::both);
        int64_t size = r.handle >= 0 ? file_size(r.handle) : -1;
        if (size >= 0 && room > 0) file_reserve(r.handle, size, room);
    } else if (kind == PathKind::missing) {
        size_t slash = path.find_last_of('/');
        std::string dir = slash == std::string::npos ? "" : path.substr(0, slash ? slash : 1);
        r.handle = file_open_unnamed(dir, 0666);
        r.unnamed = r.handle >= 0;
        if (r.unnamed && room > 0) file_reserve(r.handle, 0, room);
    }
    if (r.handle < 0) r = ReservedFile{};
}

// The bytes as the whole of an unnamed file that then takes the name: 0,
// the I/O result of a write that did not go through (no file is made), or
// -1 when the name was taken meanwhile.
static int place_unnamed(ReservedFile& r, const std::string& path, std::string_view bytes) {
    int stopped_by = 0;
    int64_t n = file_pwrite(r.handle, bytes.data(), bytes.size(), 0, &stopped_by);
    int result = -1;
    if (n != int64_t(bytes.size())) {
        if (n < 0) stopped_by = int(-n);
        last_dos_error = dos_error_from_errno(stopped_by ? stopped_by : ENOSPC, path);
        result = io_write_error;
    } else {
        file_sync(r.handle);
        int linked = file_link_unnamed(r.handle, path);
        result = linked == 0 ? 0 : linked == -EEXIST ? -1 : io_write_error;
    }
    file_close(r.handle);
    r = ReservedFile{};
    return result;
}

int dos_append_reserved(ReservedFile& r, std::string_view name, std::string_view bytes) {
    HandleText f;
    assign_handle_text(f, name);
    std::string path = host_path(Text<64>(name).view());
    if (path_kind(path) == PathKind::missing) {
        // Never a file made and left empty: the record comes with the name.
        if (!r.unnamed) dos_reserve_file(r, name, 0);
        if (r.unnamed) {
            int placed = place_unnamed(r, path, bytes);
            if (placed >= 0) return placed;
        }
    }
    if (r.handle >= 0 && !r.unnamed) {
        f.driver.flush = driver_flush;
        f.driver.close = driver_close;
        f.driver.inout = driver_write;
        f.handle = r.handle;
        f.mode = TextMode::output;
        f.appending = true;
        f.path = path;
        r = ReservedFile{};
    } else {
        file_close(r.handle);
        r = ReservedFile{};
        bool made = path_kind(path) == PathKind::missing;
        if (text_open_append(f) != 0) return f.io_result;
        text_write(f, bytes);
        text_close(f);
        // Where no unnamed file could be had: what was made for nothing goes.
        int fd = made && f.io_result != 0 ? file_open(path, FileAccess::read) : -1;
        if (fd >= 0 && file_size(fd) == 0) path_unlink(path);
        file_close(fd);
        return f.io_result;
    }
    text_write(f, bytes);
    text_close(f);
    return f.io_result;
}

// DOS memory: blocks of whole 16-byte paragraphs. Only blocks that came from
// dos_getmem can be given back; anything else is the dispose failure.
static constexpr int max_blocks = 32;
static uint8_t* blocks[max_blocks] = {};

void dos_getmem(uint8_t*& p, uint32_t size) {
    uint32_t paragraphs = (size + 15) / 16;
    int slot = 0;
    while (slot < max_blocks && blocks[slot]) ++slot;
    auto* block = slot < max_blocks
                      ? static_cast<uint8_t*>(std::calloc(paragraphs ? paragraphs : 1, 16))
                      : nullptr;
    if (!block) {
        console_out("dos_getmem: can't allocate " + std::to_string(size) + " bytes.\r\n");
        process_exit(99);
    }
    blocks[slot] = block;
    p = block;
}

void dos_freemem(uint8_t*& p) {
    if (!p) return;
    for (auto& b : blocks) {
        if (b == p) {
            std::free(b);
            b = nullptr;
            p = nullptr;
            return;
        }
    }
    console_out("dos_freemem: dispose failure\r\n");
    process_exit(99);
}

void text_check(const HandleText& f) {
    if (f.io_result != 0) runtime_error(f.io_result);
}
