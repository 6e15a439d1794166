// host/pcboard_dat.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/pcboard_dat.h"
#include <cstdlib>

void load_pcboard_dat() {}
