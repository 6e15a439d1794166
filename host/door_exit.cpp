// host/door_exit.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/door_exit.h"
#include <cstdlib>

[[noreturn]] void close_door(bool show_banner) { std::abort(); }
void logoff_accounting() {}
void update_last_on_date() {}
void hand_over_event(std::string_view source, std::string_view destination) {}
void copy_whole_file(std::string_view source, std::string_view destination) {}
