// host/logs.cpp - the caller log, the printer copy, the debug log and the
// fatal-error path with "$door.err" and exit code 99.
#include "host/logs.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "callerio/console.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "platform/process.h"
#include "support/dos_file.h"
#include "support/utilities.h"

bool log_secret_mode = false;

static HandleText debug_log;
static bool in_fatal_error = false;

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
    if (text_open_append(f) != 0) return;
    text_writeln(f, pad_right(text, 62));
    text_close(f);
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

[[noreturn]] void fatal_error(std::string_view message) {
    // A fault on the way out must not start the way out again.
    if (in_fatal_error) process_exit(99);
    in_fatal_error = true;
    Text<255> text = message;

    // A remote start that fails before its line is open still tells the
    // caller: the direct service reaches the port without the driver.
    if (!door.local_connect && !port_is_open()) open_port();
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
    HandleText err;
    assign_handle_text(err, "$door.err");
    if (text_open_append(err) == 0) {
        text_writeln(err, header);
        text_writeln(err, " " + text);
        text_close(err);
    }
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

[[noreturn]] void cant_open_exit() {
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
