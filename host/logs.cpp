// host/logs.cpp - the caller log, the printer copy, the debug log, the
// fatal-error path with "$door.err" (room for it prepared at start) and exit
// code 99, and the notes on files that a lock or a full disk kept out.
#include "host/logs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/drop_bridge.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/dos_file.h"
#include "support/utilities.h"

bool log_secret_mode = false;

static HandleText debug_log;
static bool in_fatal_error = false;
static ReservedFile fatal_record;
// Two header lines and a message fit many times over.
static constexpr int32_t fatal_record_room = 4096;

// Escape sequences as the printer must not see them: ESC "[" up to the first
// byte from "A" on, or ESC and one other byte.
enum class EscState { text, escape, bracket };

static EscState next_state(EscState s, uint8_t c, bool& is_text) {
    is_text = false;
    switch (s) {
        case EscState::text:
            if (c == 27) return EscState::escape;
            is_text = true;
            return EscState::text;
        case EscState::escape:
            return c == '[' ? EscState::bracket : EscState::text;
        case EscState::bracket:
            return c >= 'A' ? EscState::text : EscState::bracket;
    }
    return EscState::text;
}

void print_line(std::string_view text) {
    Text<8> device = "LPT";
    device += door.dat.printer_number.view();
    set_file_name(device);
    // A printer that is not attached costs its line without a word (the
    // printer only gets copies) and is never made up as a plain file; only a
    // file that the sysop named for this printer is created when missing.
    bool existed = dos_exists(device);
    const char* named = std::getenv(("VEX" + std::string(device.view())).c_str());
    if (!existed && (!named || !*named)) return;
    DosHandle h = existed ? dos_open(device, 1) : dos_create(device);
    if (h < 0) return;
    // A file standing in for the printer collects the lines in order.
    if (existed) dos_seek(h, 0, 2);
    std::string out;
    EscState s = EscState::text;
    for (char ch : text) {
        bool is_text;
        s = next_state(s, uint8_t(ch), is_text);
        if (is_text) out += ch;
    }
    for (size_t done = 0; done < out.size();) {
        uint16_t n = uint16_t(std::min<size_t>(out.size() - done, 60000));
        if (dos_write(h, out.data() + done, n) <= 0) break;
        done += n;
    }
    dos_close(h);
}

void write_log_line(std::string_view line) {
    Text<128> text = line;
    if (door.pcb_sys.bytes[pcbsys::printer_flag] == '-') {
        std::string printed = "    ";
        printed += text.view();
        printed += "\r\n";
        print_line(printed);
    }
    if (door.caller_log_file.empty()) return;
    HandleText f;
    assign_handle_text(f, door.caller_log_file);
    f.lock_kind = LockKind::log;
    if (text_open_append(f) != 0) return;
    text_writeln(f, pad_right(text, 62));
    text_close(f);
    if (f.io_result == dos_lock_violation)
        note_lock_failure("Caller log line dropped", door.caller_log_file, false);
}

void make_log_entry(std::string_view text, bool show) {
    Text<128> entry = text;
    if (show) {
        disp_white(entry);
        newline();
    }
    write_log_line("      " + entry);
}

void open_debug_log() {
    assign_handle_text(debug_log, door.debug_log_file);
    // The node's own file: a line that meets a lock is dropped at once.
    debug_log.lock_kind = LockKind::own;
    door.debug_log_open = text_open_append(debug_log) == 0;
}

void close_debug_log() {
    if (!door.debug_log_open) return;
    text_close(debug_log);
    door.debug_log_open = false;
}

void debug_log_write(std::string_view text) {
    if (!door.debug_log_open) return;
    // disp hands this copy over with a secret answer already starred.
    text_write(debug_log, text);
    // A finished line reaches the file at once, so the log is current.
    if (text.find('\n') != std::string_view::npos) text_flush(debug_log);
}

void fatal_pause() {
    dos_out("(15 second delay) Press (Enter): \a\a");
    for (int i = 0; i < 150; ++i)
        if (!key_waiting()) delay_ms(100);
}

bool fatal_error_running() {
    return in_fatal_error;
}

void prepare_fatal_record() {
    dos_reserve_file(fatal_record, "$door.err", fatal_record_room);
}

// What kept a write out, in words for the sysop; a write error is told by
// what the file layer met.
static std::string failure_reason(int error) {
    if (error == text_write_error && last_dos_error != 0) error = last_dos_error;
    if (error == errno_error_base + ENOSPC || error == errno_error_base + EDQUOT)
        return "disk full";
    if (error == dos_lock_violation) return "locked";
    return dos_error_reason(error);
}

bool lock_refused() {
    return last_lock_result == LockResult::busy || last_lock_result == LockResult::call_ended;
}

// "locked by process N: name", the holder first, so that a cut caller-log
// line keeps it.
static Text<128> locked_text(const char* locked, std::string_view name) {
    Text<128> line = locked;
    line += " by ";
    line += last_lock_holder > 0 ? "process " + std::to_string(last_lock_holder)
                                 : std::string("another program");
    line += ": ";
    line += Text<64>(name).view();
    return line;
}

void note_lock_failure(std::string_view what, std::string_view name, bool to_caller_log) {
    Text<128> line = Text<40>(what) + ", " + locked_text("locked", name);
    dos_out(line + "\r\n");
    if (to_caller_log) make_log_entry(line, false);
}

[[noreturn]] void locked_exit(std::string_view name) {
    error_exit(locked_text("Locked", name));
}

void note_not_written(std::string_view name) {
    int error = last_dos_error ? last_dos_error : errno_error_base + EIO;
    Text<128> line = "Not written back, the old file kept: " + Text<64>(name);
    line += " (" + failure_reason(error) + ")";
    dos_out(line + "\r\n");
    make_log_entry(line, false);
}

[[noreturn]] void record_not_written(std::string_view caller_text, std::string_view what,
                                     std::string_view name, int io_result) {
    // The way out begins here: a caller who is gone is not looked for again
    // (nothing is written back either way), one still there reads it.
    stop_carrier_watch();
    newline();
    displn(color_red() + caller_text);
    if (io_result == dos_lock_violation && lock_refused()) note_lock_failure(what, name);
    runtime_error(io_result);
}

// A start that fails before its line is open still tells the caller: the
// line that PCBOARD.SYS, the drop file or VEXCOM1 names is opened for it.
static void reach_caller_line() {
    if (port_is_open()) return;
    if (!door.local_connect) {
        open_port();
        return;
    }
    int16_t com = 0;
    if (door.pcb_sys_read || !caller_line_before_start(com)) return;
    door.local_connect = false;
    door.com_port = com;
    open_port();
    if (!port_is_open()) door.local_connect = true;
}

[[noreturn]] void fatal_error(std::string_view message) {
    // A fault on the way out must not start the way out again.
    if (in_fatal_error) process_exit(99);
    in_fatal_error = true;
    Text<255> text = message;

    // The direct service reaches the line without the driver.
    reach_caller_line();
    // No carrier is watched on the way out (nothing is written back), and
    // no wait for the line outlasts 10 s without progress.
    stop_carrier_watch();
    begin_way_out();
    newline();
    // From here on the caller gets the direct (BIOS-style) driver. The line
    // itself stays open, so the caller sees the message; the exit hook
    // closes it.
    flush_output();
    door.use_bios_serial = true;

    Text<255> header =
        date_text() + " " + time_text() + " " + door.program_name + " " + door.runtime_version;
    std::string record = header.str() + "\r\n " + text.str() + "\r\n";
    // One that cannot be opened is left without a word; one that cannot
    // take the record whole is said.
    int err = dos_append_reserved(fatal_record, "$door.err", record);
    if (err == text_write_error)
        dos_out("Not written: $door.err (" + Text<40>(failure_reason(err)) + ")\r\n");
    dos_out(header + "\r\n");
    make_log_entry(text, true);
    dos_out("\r\n");
    if (!door.local_connect) displn("Fatal Error!  Returning to system...");
    close_debug_log();
    fatal_pause();
    dos_out("\r\n");
    process_exit(99);
}

[[noreturn]] void error_exit(std::string_view message) {
    dos_out("\a\a\r\n");
    Text<128> text = message;
    fatal_error("Error: " + text);
}

// A file that is there and readable but cannot be written is named as such,
// not as one that is missing.
[[noreturn]] void cant_open_exit() {
    if (dos_read_only(current_file_name)) error_exit("File is read-only: " + current_file_name);
    error_exit("Can't open: " + current_file_name);
}

// A run-time error without an address (raised by the door's own checks)
// reports PC=0000:0000, so the message keeps its one form.
void report_runtime_fault(int code, uint32_t fault_address, bool has_address) {
    if (!has_address) fault_address = 0;
    Text<128> text = "Runtime error: ";
    text += long_text(code).view();
    text += " PC=";
    text += hex_word(fault_address >> 16).view();
    text += ":";
    text += hex_word(fault_address & 0xFFFF).view();
    fatal_error(text);
}
