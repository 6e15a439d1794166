// callerio/serial.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "callerio/serial.h"
#include <cstdlib>

void open_port() {}
void close_port() {}
void send_text(std::string_view text) {}
void wait_transmit_room() {}
void flush_output() {}
bool char_received() { return {}; }
uint8_t read_received() { return {}; }
bool carrier_present() { return {}; }
void lower_dtr() {}
void raise_dtr() {}
void check_carrier() {}
void hang_up() {}
void take_off_hook() {}
void service_port() {}
void drop_transmit_queue() {}
void set_xoff_char(uint8_t c) {}
int transmit_queued() { return {}; }
int receive_queued() { return {}; }
bool transmit_held() { return {}; }
bool port_is_open() { return {}; }
