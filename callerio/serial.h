// callerio/serial.h - the caller's line as the door's two serial drivers see
// it: the BIOS-style service and the interrupt-style driver with its 3000-byte
// rings, XOFF hold and Ctrl-K, on the platform line; the carrier watch, hang
// up and off-hook.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int ring_size = 3000;

void open_port();
void close_port();
// Collects the text for the caller; it goes to the line when the door is
// about to wait (or exits), when the interrupt-style ring passes 2700
// bytes, or when the BIOS-style service has collected about 4 KiB.
void send_text(std::string_view text);
void wait_transmit_room();
// Everything collected for the caller goes to the line: the door waits (as
// its other waits for the transmitter do, bounded on the way out) until the
// line has taken it. Before the door waits for input, runs an outside
// program or gives the line to one.
void send_collected_output();
void flush_output();  // send_collected_output
bool char_received();
uint8_t read_received();
bool carrier_present();
// A lost carrier as the line's events have shown it, with no look of its
// own: true is for check_carrier to confirm.
bool carrier_loss_seen();
void lower_dtr();
void raise_dtr();
void check_carrier();
void hang_up();
void take_off_hook();
// The interrupt handler's work: moves bytes between the rings and the line.
void service_port();
// The way out (close_door, fatal_error, a crash report): from here on a wait
// for the transmitter ends after 10 s without progress, and the service
// routine's guard, which a fault inside it leaves set, holds nothing back.
void begin_way_out();
// The fatal path watches no carrier: nothing is written back either way.
void stop_carrier_watch();
// An outside program on the line: release_port sends what is queued and
// stops servicing the line (nothing is read or written until take_back_port
// services it again). run_program calls both through its hooks.
void release_port();
void take_back_port();
// Empties the transmit ring (Ctrl-K).
void drop_transmit_queue();
// 19 (Ctrl-S) while output runs, 255 while the door waits for a key.
void set_xoff_char(uint8_t c);

int transmit_queued();
int receive_queued();
bool transmit_held();
bool port_is_open();
