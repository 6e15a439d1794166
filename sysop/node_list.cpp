// sysop/node_list.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "sysop/node_list.h"
#include <cstdlib>

Text<255> flagged_files;
void show_node_status() {}
void flag_files() {}
