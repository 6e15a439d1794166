// sysop/chat.cpp - chat, the sysop shell and keys taken from a file. Owns
// chat_active, input_file_active and input_file. The three operations are
// completed with the sysop console; until then their keys do nothing.
#include "sysop/chat.h"

bool chat_active = false;
bool input_file_active = false;
HandleText input_file;

void sysop_chat() {}
void sysop_shell() {}
void input_from_file() {}
