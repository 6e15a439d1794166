// support/dos_file.cpp - the door's file layer: DOS-style handle calls on
// POSIX descriptors with retried opens and the door's error line, record
// locks, the handle text driver with locked one-write appends, the fast line
// reader and the DOS memory calls. Owns current_file_name and last_dos_error.
#include "support/dos_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "callerio/console.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/utilities.h"

Text<64> current_file_name;
int last_dos_error = 0;

static constexpr uint8_t ctrl_z = 26;
// Appends collected past this size reach the file at the next line's end, so
// long-open files (the debug log) do not hold everything until they close.
static constexpr size_t pending_line_limit = 4096;
// A hard bound on what one append collects without a line end.
static constexpr size_t pending_hard_limit = 60000;

// Text-file I/O results, as the text-file layer numbers them.
static constexpr int io_read_error = 100;
static constexpr int io_write_error = 101;
static constexpr int io_not_assigned = 102;
static constexpr int io_not_open = 103;
static constexpr int io_not_input = 104;
static constexpr int io_not_output = 105;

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

// The failed call's errno as a DOS error, shown; the call then gives -1.
static int fail(int err, const std::string& path) {
    dos_error_message(dos_error_from_errno(err, path));
    return -1;
}

bool dos_exists(std::string_view name) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    return host_is_device(current_file_name.view()) && !S_ISDIR(st.st_mode);
}

// Every open is "deny none": POSIX opens never keep other nodes out.
DosHandle dos_open(std::string_view name, int access) {
    if (!dos_exists(name)) {
        last_dos_error = 2;
        return -1;
    }
    int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    for (int attempt = 0; attempt < 5; ++attempt) {
        set_file_name(name);
        std::string path = host_path(current_file_name.view());
        int fd;
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            last_dos_error = 0;
            return fd;
        }
        fail(errno, path);
    }
    return -1;
}

// A device in /dev is opened, never made: a missing printer must not turn
// into a plain file there. A file that VEXLPTn names elsewhere is made.
static DosHandle create_file(std::string_view name, mode_t mode, bool truncate) {
    set_file_name(name);
    std::string path = host_path(current_file_name.view());
    bool device = host_is_device(current_file_name.view()) && path.rfind("/dev/", 0) == 0;
    int flags = O_RDWR | O_CLOEXEC | (device ? 0 : O_CREAT | (truncate ? O_TRUNC : 0));
    int fd;
    do {
        fd = ::open(path.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(errno, path);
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
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    int err = errno;
    struct stat st;
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    fail(err, path);
    return false;
}

// Writes all of it unless the system refuses; a short count (a full disk)
// is given back as it is, a refusal before any byte as -1.
static int64_t write_all(DosHandle h, const void* buffer, size_t count) {
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(h, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done > 0) break;
            return fail(errno, current_file_name.str());
        }
        if (n == 0) break;
        done += size_t(n);
    }
    last_dos_error = 0;
    return int64_t(done);
}

int32_t dos_read(DosHandle h, void* buffer, uint16_t count) {
    ssize_t n;
    do {
        n = ::read(h, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno, current_file_name.str());
    last_dos_error = 0;
    return int32_t(n);
}

int32_t dos_write(DosHandle h, const void* buffer, uint16_t count) {
    return int32_t(write_all(h, buffer, count));
}

static int32_t seek_to(DosHandle h, int64_t offset, int method) {
    int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
    if (whence < 0) return fail(EINVAL, current_file_name.str());
    off_t pos = lseek(h, off_t(offset), whence);
    if (pos < 0) return fail(errno, current_file_name.str());
    if (pos > INT32_MAX) return fail(EOVERFLOW, current_file_name.str());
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
    if (h >= 0) ::close(h);
}

void dos_delete(std::string_view name) {
    dos_erase(name);
}

// A device is never deleted: a blank name is "Nul", and /dev/null must stay.
int dos_erase(std::string_view name) {
    set_file_name(name);
    if (host_is_device(current_file_name.view())) return 0;
    std::string path = host_path(current_file_name.view());
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return 0;
    return dos_error_from_errno(errno, path);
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

static bool lock_range(DosHandle h, short type, int32_t offset, int32_t length) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
    int r;
    do {
        r = fcntl(h, type == F_UNLCK ? F_SETLK : F_SETLKW, &fl);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

// Exclusive where the handle may write; a read-only handle can only share.
bool dos_lock(DosHandle h, int32_t offset, int32_t length) {
    int mode = fcntl(h, F_GETFL);
    if (mode < 0) return false;
    short type = (mode & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
    return lock_range(h, type, offset, length);
}

void dos_unlock(DosHandle h, int32_t offset, int32_t length) {
    lock_range(h, F_UNLCK, offset, length);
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
    bool known = false;  // the old size could be taken
    int32_t at = 0;
    off_t old_size = 0;
    uint8_t tail[128];
    ssize_t tail_length = 0;
};

static void undo_append(DosHandle h, const AppendUndo& u) {
    if (u.tail_length > 0) {
        while (pwrite(h, u.tail, size_t(u.tail_length), u.at) < 0 && errno == EINTR) {
        }
    }
    while (ftruncate(h, u.old_size) < 0 && errno == EINTR) {
    }
}

// All that was collected, in one write under the file's lock, from the
// append point found under the same lock; a write that fails or stops short
// (a full disk) leaves the file as it was. Devices are just written to.
static int write_pending(HandleText& f) {
    if (f.pending.empty()) return 0;
    struct stat st;
    bool plain = fstat(f.handle, &st) == 0 && S_ISREG(st.st_mode);
    bool locked = plain && dos_lock(f.handle, 0, 0);
    int64_t wrote = -1;
    AppendUndo undo;
    if (plain) undo.at = seek_append_point(f.handle);
    if (undo.at >= 0) {
        if (plain && fstat(f.handle, &st) == 0) {
            undo.known = true;
            undo.old_size = st.st_size;
            if (undo.old_size > undo.at) {
                size_t n = size_t(undo.old_size - undo.at);
                undo.tail_length = pread(f.handle, undo.tail, n < 128 ? n : 128, undo.at);
            }
        }
        wrote = write_all(f.handle, f.pending.data(), f.pending.size());
        if (undo.known && wrote != int64_t(f.pending.size())) undo_append(f.handle, undo);
    }
    if (locked) dos_unlock(f.handle, 0, 0);
    bool whole = wrote == int64_t(f.pending.size());
    f.pending.clear();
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
    mode_t create_mode = f.private_file ? 0600 : 0666;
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
