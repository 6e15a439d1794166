// callerio/serial.cpp - the door's two serial drivers on the platform line:
// the interrupt-style driver (3000-byte rings, XOFF hold, CTS, Ctrl-K in the
// receiver) and the BIOS-style service with its local echo; the carrier
// watch, hang-up and off-hook.
#include "callerio/serial.h"

#include <algorithm>
#include <cstring>

#include "callerio/console.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"
#include "platform/clock.h"
#include "platform/line.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/wait.h"
#include "support/short_copy.h"
#include "support/utilities.h"

namespace {

constexpr uint8_t ctrl_k = 11;
constexpr uint8_t key_gone = 227;
constexpr int send_wait_above = 2700;
constexpr int room_wanted = 2400;
// Everything the door sends between two waits is collected in the transmit
// ring and handed to the line when the door is about to wait, at exit, and
// (the BIOS-style service, which has no queue of its own) once this much has
// collected: a screen leaves in a write or two, a long display in writes of
// a few KiB. The interrupt-style driver's ring keeps its 3000 bytes and the
// 2700/2400 rule; the BIOS-style collection may pass that.
constexpr int bios_hand_over = 4096;
constexpr int collect_capacity = 8192;

struct Ring {
    uint8_t bytes[collect_capacity];
    int in = 0;   // next byte stored here
    int out = 0;  // next byte taken from here
    int count = 0;
    void clear() { in = out = count = 0; }
    void put(uint8_t c) {
        bytes[in] = c;
        in = (in + 1) % collect_capacity;
        ++count;
    }
    // As many of the bytes as there is room for below `limit`, in at most
    // two copies.
    void put_all(std::string_view text, int limit) {
        size_t n = std::min(text.size(), size_t(std::max(0, limit - count)));
        if (n == 0) return;
        size_t first = std::min(n, size_t(collect_capacity - in));
        copy_short(bytes + in, text.data(), first);
        if (n > first) copy_short(bytes, text.data() + first, n - first);
        in = int((size_t(in) + n) % collect_capacity);
        count += int(n);
    }
    uint8_t take() {
        uint8_t c = bytes[out];
        out = (out + 1) % collect_capacity;
        --count;
        return c;
    }
    void drop_front(int n) {
        out = (out + n) % collect_capacity;
        count -= n;
    }
};

Ring receive_ring;
Ring transmit_ring;
bool held = false;
uint8_t xoff_char = 19;
bool port_open = false;
bool released = false;  // an outside program has the line
bool program_hooks_set = false;
bool servicing = false;          // the service routine is never entered twice
bool checking_carrier = false;   // nor the carrier watch
bool carrier_watch_off = false;  // the fatal path: no carrier is watched for
// The way out has begun (close_door, fatal_error, or the caller logged off):
// a wait for the transmitter then ends after way_out_stall_ms without
// progress, and once one has, the output is given up for the rest of the run.
bool leaving = false;
bool output_given_up = false;
bool exit_hook_set = false;
int escape_count = 0;  // characters of an escape sequence the BIOS echo showed, 0 outside one
// Waits for the transmitter under way: they see to the output themselves
// (the line taking bytes wakes them), so the hand-over before a wait keeps out.
int transmit_waits = 0;
int registered_in = -1;
int registered_out = -1;

bool bios_echo() {
    return door.use_bios_serial && !door.mirror_locally;
}

bool line_usable() {
    return port_open && !released && !door.local_connect && line_is_open();
}

bool may_transmit() {
    return !held && (door.use_bios_serial || door.transmit_ignores_cts || line_cts());
}

// What the line still has to send: the ring and the line layer's own rest,
// what it gathered included.
bool output_waiting() {
    return transmit_ring.count > 0 || line_pending() > 0 || line_gathered() > 0;
}

// Bytes handed to the line since the receiver was last looked at.
int sent_since_look = 0;

// While the line is being handed to an outside program, what the caller
// sends is the program's (a transfer's first handshake byte, sent as the
// caller starts the receiver): the door reads only to find the end of an
// XOFF that holds what it still has to send.
bool handing_over = false;

bool door_reads_input() {
    return !handing_over || held;
}

// The receive rules of the interrupt-style driver; the BIOS-style service
// stores every byte as it comes.
void receive_byte(uint8_t c) {
    if (!door.use_bios_serial) {
        if (held) {
            held = false;  // any character resumes output and is itself dropped
            return;
        }
        if (c == xoff_char) {
            held = true;
            return;
        }
        if (c == ctrl_k) {
            abort_output();
            return;
        }
        if (c == key_gone) return;
    }
    if (receive_ring.count < ring_size) receive_ring.put(c);
}

void receive_waiting() {
    sent_since_look = 0;
    if (!door_reads_input()) return;
    uint8_t buffer[ring_size];
    int n = line_read(buffer, ring_size);
    if (n <= 0) return;
    if (bios_echo()) {
        // A secret answer's echo reaches descriptor 1 as stars.
        std::string_view typed(reinterpret_cast<char*>(buffer), size_t(n));
        std::string_view shown = typed;
        char stars[ring_size];
        if (log_secret_mode) {
            for (int i = 0; i < n; ++i) stars[i] = buffer[i] > 32 ? '*' : char(buffer[i]);
            shown = std::string_view(stars, size_t(n));
        }
        dos_out(typed, shown);
    }
    for (int i = 0; i < n; ++i) receive_byte(buffer[i]);
}

// Everything queued goes out in one call: both halves of the ring at once.
// On a socket the line may gather it; `now` sends what has gathered as well.
void transmit_waiting(bool now) {
    if (!output_waiting() || !may_transmit()) return;
    const Ring& r = transmit_ring;
    int first = r.count;
    int second = 0;
    if (r.out + r.count > collect_capacity) {
        first = collect_capacity - r.out;
        second = r.count - first;
    }
    int sent = now ? line_write2(r.bytes + r.out, first, r.bytes, second)
                   : line_gather2(r.bytes + r.out, first, r.bytes, second);
    if (sent < 0) {
        transmit_ring.clear();  // the line is gone: nothing will ever take it
        return;
    }
    transmit_ring.drop_front(sent);
    sent_since_look += sent;
}

// The receiving half of the service routine; output that a character
// released from XOFF resumes at once, as the transmitter would.
void look_at_receiver() {
    if (servicing || !line_usable()) return;
    servicing = true;
    bool was_held = held;
    receive_waiting();
    if (was_held && !held) transmit_waiting(true);
    servicing = false;
}

short line_events_wanted() {
    if (!line_usable() || line_lost()) return 0;
    short events = door_reads_input() ? wait_readable : 0;
    if (registered_out == registered_in && output_waiting() && may_transmit())
        events |= wait_writable;
    return events;
}

short out_events_wanted() {
    if (!line_usable() || line_lost()) return 0;
    return output_waiting() && may_transmit() ? wait_writable : short(0);
}

// Counts the services that the waits' events brought, so that a wait for
// the transmitter does not service the line again at once for nothing.
unsigned ready_services = 0;

void line_ready(short) {
    ++ready_services;
    service_port();
}

// The service routine; `now` as in transmit_waiting.
void service(bool now) {
    if (servicing || !line_usable()) return;
    servicing = true;
    receive_waiting();
    transmit_waiting(now);
    servicing = false;
}

void wait_until_queued_at_most(int limit, bool receive = true, bool gather = false);

// The door is about to wait: what it collected goes to the line. The
// BIOS-style service sends it all before the wait, as it sent each text
// before it returned; the interrupt-style driver gives the line what it
// takes now, and the wait carries on with the rest as the line takes it.
void before_door_waits() {
    if (transmit_waits > 0 || !line_usable() || !output_waiting()) return;
    if (door.use_bios_serial) {
        wait_until_queued_at_most(0, false);
    } else if (!servicing) {
        transmit_waiting(true);
    }
}

void register_line() {
    registered_in = line_fd();
    registered_out = line_out_fd();
    wait_register({registered_in, line_events_wanted, line_ready, before_door_waits});
    if (registered_out != registered_in)
        wait_register({registered_out, out_events_wanted, line_ready});
}

void unregister_line() {
    if (registered_in >= 0) wait_unregister(registered_in);
    if (registered_out >= 0 && registered_out != registered_in) wait_unregister(registered_out);
    registered_in = registered_out = -1;
}

// On the way out a line that takes nothing for this long (a caller who
// stopped reading, or left output held with XOFF) no longer keeps the door
// from giving the line back.
constexpr int32_t way_out_stall_ms = 10000;

// At exit (a fault included) what was collected goes to the line while it
// takes it, without the door's own waits, up to the way out's bound. Output
// held by XOFF stays held.
void send_rest_at_exit() {
    StallBound stall{way_out_stall_ms};
    while (line_usable() && !line_lost() && output_waiting() && may_transmit()) {
        transmit_waiting(true);
        int queued = transmit_ring.count + line_pending() + line_gathered();
        if (queued == 0 || stall.passed(queued, clock_real_ms())) return;
        line_wait_writable(100);
    }
}

void restore_line_at_exit() {
    if (line_usable() && !servicing) send_rest_at_exit();
    line_close();
}

// During the call a wait for the transmitter is the caller's to make as long
// as they like; meanwhile the sysop's keys and the time limit act, and
// either may end the call.
void attend_call() {
    look_at_keyboard();
    check_time_limit();
}

// While the line keeps up, the interrupt-style driver's wait for room looks
// at the receiver once a millisecond, or after 16 KiB: a caller's XOFF or
// Ctrl-K still acts at once for a person, and a line that keeps up does not
// pay a read for every ring's worth. A wait that blocks looks anyway.
bool receiver_look_due() {
    static int64_t last_look_ms = -1;
    int64_t now = clock_monotonic_ms();
    if (now == last_look_ms && sent_since_look < 16384) return false;
    last_look_ms = now;
    return true;
}

// Waits in the time slice while more than `limit` bytes wait to be sent; a
// line that is gone drops them instead of holding the door. On the way out
// the wait ends after way_out_stall_ms without progress, and the output is
// given up. A limit of 0 is a wait until everything has gone, what the line
// gathered too, unless the line may `gather`; a wait for room leaves the
// gathering as it is.
void wait_until_queued_at_most(int limit, bool receive, bool gather) {
    struct Counted {
        Counted() { ++transmit_waits; }
        ~Counted() { --transmit_waits; }
    } counted;
    StallBound stall{way_out_stall_ms};
    unsigned serviced_at = ready_services;
    for (;;) {
        if (!line_usable() || output_given_up) {
            transmit_ring.clear();
            return;
        }
        bool all = limit == 0 && !gather;
        if (ready_services != serviced_at) {
            // The wait's own events serviced the line just now.
        } else if (receive && receiver_look_due()) {
            service(all);
        } else if (!servicing) {
            transmit_waiting(all);
        }
        int queued = transmit_ring.count + line_pending() + (all ? line_gathered() : 0);
        if (queued <= limit) return;
        if (!line_carrier()) {
            transmit_ring.clear();
            return;
        }
        if (wait_call_ended()) leaving = true;
        if (stall.passed(queued, msecs_now()) && leaving) {
            transmit_ring.clear();
            output_given_up = true;
            return;
        }
        if (!leaving) attend_call();
        serviced_at = ready_services;
        give_up_time();
    }
}

void flush_at_end_of_call() {
    leaving = true;
    if (line_usable()) wait_until_queued_at_most(0);
}

// The BIOS-style service echoes what it sends as it is, escapes too, on the
// window; the door rubs out the echo of each escape sequence when its final
// letter has passed.
void echo_sent(std::string_view text) {
    size_t shown = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = uint8_t(text[i]);
        if (c == 27) {
            escape_count = 1;
        } else if (escape_count > 0) {
            ++escape_count;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
                console_out(text.substr(shown, i + 1 - shown));
                shown = i + 1;
                for (int k = 0; k < escape_count; ++k) console_out("\b \b");
                escape_count = 0;
            }
        }
    }
    if (shown < text.size()) console_out(text.substr(shown));
}

void queue_piece(std::string_view piece) {
    if (!door.use_bios_serial && transmit_ring.count > send_wait_above) {
        wait_transmit_room();
    }
    transmit_ring.put_all(piece, door.use_bios_serial ? collect_capacity : ring_size);
    // The BIOS-style service hands what it collected to the line when that
    // is about 4 KiB, waiting while the line does not take it; it looks for
    // input only when asked.
    if (door.use_bios_serial && transmit_ring.count >= bios_hand_over)
        wait_until_queued_at_most(0, false, true);
}

void before_program(ProgramHandOver how) {
    if (how == ProgramHandOver::caller_line) release_port();
}

void after_program(ProgramHandOver how) {
    if (how == ProgramHandOver::caller_line) take_back_port();
}

}  // namespace

void open_port() {
    if (!program_hooks_set) {
        program_on_run(before_program, after_program);
        program_hooks_set = true;
    }
    wait_set_call_ended(call_is_over);
    if (door.local_connect) door.com_port = -1;
    leaving = false;
    output_given_up = false;
    carrier_watch_off = false;
    receive_ring.clear();
    transmit_ring.clear();
    held = false;
    escape_count = 0;
    if (door.local_connect || port_open) return;
    if (!line_open(door.com_port)) {
        // No line: the carrier watch finds no carrier and ends the call.
        Text<8> com = int_text(int16_t(door.com_port < 0 ? 1 : door.com_port + 1));
        dos_out(" Can't open the caller's line COM" + com + " [" + line_device_name(door.com_port) +
                "]\r\n");
        return;
    }
    port_open = true;
    if (!exit_hook_set) {
        process_on_exit(restore_line_at_exit);
        exit_hook_set = true;
    }
    register_line();
    raise_dtr();
    receive_ring.clear();
}

void close_port() {
    if (port_open) {
        flush_at_end_of_call();
        unregister_line();
        line_close();
        port_open = false;
    }
    held = false;
    door.use_bios_serial = true;
}

// Everything collected and queued goes out first (a caller who stopped
// reading holds it no longer than at the end of a call), leaving what the
// caller sends meanwhile to the program; then nothing services the line.
// What the door had taken in and not used is dropped: typed ahead of a file
// transfer it is most likely the caller's receiver starting up, and after
// the transfer it would be taken as a menu key.
// The call goes on afterwards: the bounded wait of the way out is borrowed
// for the flush and given back.
void release_port() {
    if (!line_usable()) return;
    bool was_leaving = leaving;
    bool was_given_up = output_given_up;
    handing_over = true;
    flush_at_end_of_call();
    handing_over = false;
    receive_ring.clear();
    leaving = was_leaving;
    output_given_up = was_given_up;
    unregister_line();
    released = true;
}

void take_back_port() {
    if (!released) return;
    released = false;
    held = false;
    if (line_usable()) register_line();
}

void send_text(std::string_view text) {
    xoff_char = 19;
    if (!line_usable()) return;
    if (bios_echo()) echo_sent(text);
    if (output_given_up) return;
    // Pieces of at most 255, the longest text the door hands over, so the
    // ring never overflows.
    while (!text.empty()) {
        std::string_view piece = text.substr(0, 255);
        text.remove_prefix(piece.size());
        queue_piece(piece);
    }
}

void wait_transmit_room() {
    if (door.use_bios_serial || !line_usable()) return;
    if (transmit_ring.count + line_pending() <= room_wanted) return;
    wait_until_queued_at_most(room_wanted);
}

void send_collected_output() {
    if (!line_usable()) return;
    wait_until_queued_at_most(0, !door.use_bios_serial);
}

void flush_output() {
    send_collected_output();
}

void service_port() {
    service(true);
}

// What the caller typed is taken in; what the door collected to send waits
// for the door's next wait, so that keys that came together are answered
// in one write.
bool char_received() {
    look_at_receiver();
    return receive_ring.count > 0;
}

uint8_t read_received() {
    for (;;) {
        if (char_received()) {
            uint8_t c = receive_ring.take();
            if (door.seven_bit && !door.use_bios_serial) c &= 0x7f;
            return c;
        }
        if (!line_usable()) return key_gone;
        give_up_time();
        if (!carrier_present()) {
            held = false;
            service_port();
            if (receive_ring.count > 0) continue;
            return key_gone;
        }
    }
}

// The interrupt-style driver reads the modem status alone; the BIOS-style
// service polls the port's receiver first (what it collected to send goes
// when the door waits).
bool carrier_present() {
    if (door.local_connect) return true;
    if (!line_usable()) return false;
    if (door.use_bios_serial) look_at_receiver();
    return line_carrier();
}

bool carrier_loss_seen() {
    if (door.local_connect) return line_hangup_signalled != 0;
    return !line_usable() || line_loss_seen();
}

void lower_dtr() {
    if (!door.local_connect) line_set_dtr(false);
}

void raise_dtr() {
    if (!door.local_connect) line_set_dtr(true);
}

// The carrier confirmed gone: logged in the call modes that log it.
static void carrier_lost() {
    if (door.call_mode == '-' || door.call_mode == 'N') {
        newline();
        make_log_entry("Carrier Lost ...", true);
    }
    door.logged_off = true;
}

// A local caller has no carrier; SIGHUP or SIGTERM (the sysop's terminal
// gone, the BBS shutting down) ends that call the same way.
void check_carrier() {
    if (checking_carrier || carrier_watch_off) return;
    checking_carrier = true;
    if (!door.logged_off && !door.logoff_done) {
        if (door.local_connect) {
            if (line_hangup_signalled) carrier_lost();
        } else if (!carrier_present()) {
            delay_ms(2000);
            if (!carrier_present()) carrier_lost();
        }
    }
    checking_carrier = false;
}

// Waits until the kernel has passed on what it holds for the caller, at most
// ms, and not at all once the other end is gone.
static void wait_kernel_sent(int32_t ms) {
    int32_t start = msecs_now();
    while (line_usable() && line_carrier() && line_kernel_pending() > 0) {
        int32_t now = msecs_now();
        if (now < start || now - start >= ms) return;
        delay_ms(std::min<int32_t>(50, ms - (now - start)));
    }
}

// A modem that buffers at a lower line speed is given 5 seconds to send what
// it holds; a line without one (a pty, a socket) only until the kernel has
// sent its rest.
void hang_up() {
    flush_at_end_of_call();
    if (!(sys_text(door.pcb_sys, pcbsys::connect_speed, 5) ==
          sys_text(door.pcb_sys, pcbsys::port_speed, 5))) {
        if (line_is_serial())
            delay_ms(5000);
        else
            wait_kernel_sent(5000);
    }
    lower_dtr();
}

void take_off_hook() {
    if (door.local_connect) return;
    newline();
    dos_out("Going Off-Hook ...");
    newline();
    door.transmit_ignores_cts = true;
    lower_dtr();
    delay_ms(800);
    raise_dtr();
    delay_ms(200);
    send_text("\r");
    flush_output();
    delay_ms(100);
    send_text(door.dat.modem_offhook_command + "\r");
    flush_output();
    delay_ms(500);
    lower_dtr();
}

void begin_way_out() {
    leaving = true;
    // A fault inside the service routine never returns to clear its guard.
    servicing = false;
}

void stop_carrier_watch() {
    carrier_watch_off = true;
}

// What the BIOS-style service collected was sent, as far as the door
// knows: only the interrupt-style driver has a queue to drop.
void drop_transmit_queue() {
    if (!door.use_bios_serial) transmit_ring.clear();
}

void set_xoff_char(uint8_t c) {
    xoff_char = c;
}

int transmit_queued() {
    return transmit_ring.count;
}
int receive_queued() {
    return receive_ring.count;
}
bool transmit_held() {
    return held;
}
bool port_is_open() {
    return port_open;
}
