// sysop/chat.h - what the sysop starts from the keyboard: chat, the shell and
// keys taken from a file.
#pragma once

#include "support/dos_file.h"

extern bool chat_active;
extern bool input_file_active;
extern HandleText input_file;

void sysop_chat();
void sysop_shell();
void input_from_file();
