// store/store_config.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "store/store_config.h"
#include <cstdlib>

StoreConfig store_config;
void read_store_config() {}
