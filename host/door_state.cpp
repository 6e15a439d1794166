// host/door_state.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/door_state.h"
#include <cstdlib>

DoorState door;
void start_door(int argc, char** argv) {}
void init_door_state(int argc, char** argv) {}
void open_door() {}
void install_exit_hooks() {}
void read_driver_options() {}
void set_local_defaults() {}
void build_work_file_names() {}
