// support/dos_file.cpp - (to be written)
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "support/dos_file.h"
#include <cstdlib>

Text<64> current_file_name;
int last_dos_error;
void set_file_name(std::string_view name) {}
DosHandle dos_open(std::string_view name, int access) { return {}; }
DosHandle dos_create(std::string_view name) { return {}; }
DosHandle dos_create_private(std::string_view name) { return {}; }
int32_t dos_read(DosHandle h, void* buffer, uint16_t count) { return {}; }
int32_t dos_write(DosHandle h, const void* buffer, uint16_t count) { return {}; }
int32_t dos_seek(DosHandle h, int32_t offset, int method) { return {}; }
int32_t dos_seek_record(DosHandle h, uint16_t a, uint16_t b, int method) { return {}; }
void dos_close(DosHandle h) {}
void dos_delete(std::string_view name) {}
bool dos_exists(std::string_view name) { return {}; }
int32_t seek_append_point(DosHandle h) { return {}; }
bool dos_lock(DosHandle h, int32_t offset, int32_t length) { return {}; }
void dos_unlock(DosHandle h, int32_t offset, int32_t length) {}
void dos_error_message(int dos_error) {}
void assign_handle_text(HandleText& f, std::string_view name) {}
int text_open_read(HandleText& f) { return {}; }
int text_open_write(HandleText& f) { return {}; }
int text_open_append(HandleText& f) { return {}; }
int text_open_append_private(HandleText& f) { return {}; }
bool text_read_line(HandleText& f, Text<255>& line) { return {}; }
int text_read_char(HandleText& f) { return {}; }
bool text_eof(HandleText& f) { return {}; }
void text_write(HandleText& f, std::string_view s) {}
void text_writeln(HandleText& f, std::string_view s) {}
void text_flush(HandleText& f) {}
void text_close(HandleText& f) {}
void fast_read_line(HandleText& f, Text<255>& line, int capacity) {}
void set_text_buffer(HandleText& f, uint8_t* buffer, uint16_t size) {}
void dos_getmem(uint8_t*& p, uint32_t size) {}
void dos_freemem(uint8_t*& p) {}
