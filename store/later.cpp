// store/later.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "store/later.h"
#include <cstdlib>

void download_lists() {}
void credit_card_order() {}
void leave_comment() {}
