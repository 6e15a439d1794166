// store/menus.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "store/menus.h"
#include <cstdlib>

void department_menu() {}
void product_menu() {}
void show_descriptions() {}
void show_price_list() {}
void show_how_to_order() {}
void show_store_help() {}
