// host/user_record.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/user_record.h"
#include <cstdlib>

int16_t user_word(const UserRecord& r, int offset) { return {}; }
void set_user_word(UserRecord& r, int offset, int16_t v) {}
Text<255> user_text(const UserRecord& r, int offset, int width) { return {}; }
void set_user_text(UserRecord& r, int offset, int width, std::string_view v) {}
void read_user_slot(UserRecord& buffer, uint16_t record_number) {}
void write_user_slot(const UserRecord& buffer, uint16_t record_number) {}
void load_caller_record() {}
void save_caller_record() {}
