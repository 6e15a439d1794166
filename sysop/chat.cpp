// sysop/chat.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "sysop/chat.h"
#include <cstdlib>

bool chat_active;
bool input_file_active;
HandleText input_file;
void sysop_chat() {}
void sysop_shell() {}
void input_from_file() {}
