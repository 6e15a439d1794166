// store/later.cpp - the product menu's choice 3; until it is built it shows
// nothing and returns.
#include "store/later.h"

// Will pack the department's lists and order form into a ZIP and send it.
void download_lists() {}
