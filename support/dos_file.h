// support/dos_file.h - the door's file layer: DOS-style handle calls with
// retried shared opens and the door's own error line, bounded lock waits,
// rewrites that never cut a file first, the handle text driver, the fast
// line reader and the DOS memory calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "support/text.h"

using DosHandle = int;  // -1 means no file

// The current file name: the one the error message shows.
extern Text<64> current_file_name;
// The last DOS error number that the layer met (0 when the last call worked).
extern int last_dos_error;

void set_file_name(std::string_view name);
DosHandle dos_open(std::string_view name, int access);  // 0 read, 1 write, 2 both
DosHandle dos_create(std::string_view name);
// Creates with owner-only permissions: for files holding card holders' data.
DosHandle dos_create_private(std::string_view name);
// Opens for reading and writing, making the file when it is missing (never
// emptying it), as DOS's extended open does: for files several nodes make.
DosHandle dos_open_create(std::string_view name, bool private_file);
// Makes a directory; true when it is there afterwards.
bool dos_mkdir(std::string_view name);
int32_t dos_read(DosHandle h, void* buffer, uint16_t count);         // -1 on failure
int32_t dos_write(DosHandle h, const void* buffer, uint16_t count);  // -1 on failure
// The new position, or -1 (never taken as a position).
int32_t dos_seek(DosHandle h, int32_t offset, int method);
int32_t dos_seek_record(DosHandle h, uint16_t a, uint16_t b, int method);
void dos_close(DosHandle h);
void dos_delete(std::string_view name);
// The same, giving the DOS error for a caller that reports it; 0 when the
// file is gone (also when it was not there).
int dos_erase(std::string_view name);
bool dos_exists(std::string_view name);
int32_t seek_append_point(DosHandle h);
// Record locks: an exclusive lock of [offset, offset + length) (length 0: to
// the end of the file), never held while waiting for a caller. The wait is
// bounded and ends with the call (see dos_set_lock_wait); last_lock_result
// and last_lock_holder tell how the last one went.
LockResult dos_lock(DosHandle h, int32_t offset, int32_t length);
void dos_unlock(DosHandle h, int32_t offset, int32_t length);
extern LockResult last_lock_result;
extern long last_lock_holder;  // the process that held it, 0 when unknown
// What a lock wait is for: a file shared with other nodes, a log that can
// lose a line (its wait is short, and after one that timed out the next
// line only tries), or a file of the node's own (one try).
enum class LockKind { shared, log, own };
constexpr int default_lock_bound_ms = 15000;
constexpr int log_lock_bound_ms = 2000;
// A wait that begins when the call is over already (the way out) still
// lets a lock that another node holds for a moment go by.
constexpr int ended_lock_bound_ms = 250;
// The DOS error and I/O result of a record that a lock kept out.
constexpr int dos_lock_violation = 33;
// The I/O result of a write that did not go through whole (a full disk).
constexpr int text_write_error = 101;
// The bound for shared files; the call's end (wait_call_ended) ends a wait
// at once, or, when the call is over as a wait begins, shortens it;
// before_block runs before a wait on a shared file pauses (the caller gets
// what was collected for the line).
void dos_set_lock_wait(int bound_ms, void (*before_block)());
// The door's error line on the sysop's screen, naming the current file.
void dos_error_message(int dos_error);
// A file that is there and can be read, but not written.
bool dos_read_only(std::string_view name);

// Rewrites that survive a full disk and a crash mid-write.
// count bytes at offset, in place: what lies beyond the file's end is
// written first and cut off again when it does not go through whole. count,
// or -1 with the error line shown; the file then holds what it held.
int32_t dos_write_in_place(DosHandle h, int32_t offset, const void* buffer, uint16_t count);
// A new file beside the old one, renamed over it once it is whole: 0, or
// the DOS error (shown) with the old file (or none) left as it was.
int dos_replace_file(std::string_view name, const void* bytes, size_t count, bool private_file);
// Room for one record in a file that is only appended to when the door
// gives up ($door.err): an existing file gets room behind its end, a
// missing one is prepared without a name and takes it with its first record.
struct ReservedFile {
    DosHandle handle = -1;
    bool unnamed = false;
};
void dos_reserve_file(ReservedFile& r, std::string_view name, int32_t room);
// The bytes appended as a text append would (locked, whole or not at all)
// to the prepared file, or to the file by its name when none was prepared
// or the name has meanwhile been taken. 0, or a DOS error / I/O result.
int dos_append_reserved(ReservedFile& r, std::string_view name, std::string_view bytes);

// The handle text driver.
enum class TextMode { closed, input, output, append };
struct HandleText;
struct TextDriver {
    int (*open)(HandleText&);
    int (*inout)(HandleText&);
    int (*flush)(HandleText&);
    int (*close)(HandleText&);
};
struct HandleText {
    // buffer may point into the record itself: a copy would read the original's.
    HandleText() = default;
    HandleText(const HandleText&) = delete;
    HandleText& operator=(const HandleText&) = delete;

    DosHandle handle = -1;
    TextMode mode = TextMode::closed;
    int private_file = 0;                   // created 0600
    bool appending = false;                 // opened for appending: writes collect in pending
    LockKind lock_kind = LockKind::shared;  // set after assign, before the open
    std::string path;                       // the host path opened, looked at again under the lock
    uint16_t buffer_size = 128;
    uint16_t position = 0;
    uint16_t end = 0;
    uint8_t* buffer = own_buffer;
    uint8_t own_buffer[128] = {};
    // Appends collect here and reach the file in one locked write.
    std::vector<uint8_t> pending;
    TextDriver driver = {};
    char name[80] = {};
    int io_result = 0;  // 0 after a good operation, else a DOS error number
};

void assign_handle_text(HandleText& f, std::string_view name);
int text_open_read(HandleText& f);    // the io_result
int text_open_write(HandleText& f);   // create or truncate
int text_open_append(HandleText& f);  // create when missing
// Same, but a file the opens create is readable by its owner only.
int text_open_append_private(HandleText& f);
// Reads a line (LF ends it, CR dropped); false at the end of the file.
bool text_read_line(HandleText& f, Text<255>& line);
int text_read_char(HandleText& f);  // -1 at the end
bool text_eof(HandleText& f);
void text_write(HandleText& f, std::string_view s);
void text_writeln(HandleText& f, std::string_view s);  // s, CR LF
void text_flush(HandleText& f);                        // hands pending appends to the file now
void text_close(HandleText& f);
// An error the last call left in f.io_result ends the door as a run-time
// error of that number (I/O checking on).
void text_check(const HandleText& f);
void fast_read_line(HandleText& f, Text<255>& line, int capacity);
// Installs a larger buffer (for fast_read_line); nullptr puts the own one back.
void set_text_buffer(HandleText& f, uint8_t* buffer, uint16_t size);

// DOS memory
void dos_getmem(uint8_t*& p, uint32_t size);
void dos_freemem(uint8_t*& p);
