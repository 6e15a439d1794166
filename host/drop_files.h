// host/drop_files.h - DOOR32.SYS and DOOR.SYS (52 lines, or the older 31) as
// today's BBS packages write them, read leniently into DropFile; which drop
// file a name is, by the name alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class DropKind { none, door32, door_sys, pcboard_sys };
// Where the drop file says the caller is.
enum class DropLine { local, standard_io, descriptor, telnet, com_port };

struct DropFile {
    DropKind kind = DropKind::none;
    int32_t comm_type = 0;  // DOOR32.SYS line 1
    DropLine line = DropLine::local;
    int32_t handle = -1;   // DOOR32.SYS line 2: the inherited descriptor
    int16_t com_port = 0;  // DOOR.SYS line 1: 0 COM1, 1 COM2
    int32_t baud = 0;
    std::string software;  // DOOR32.SYS line 4: the board's name or its program's
    std::string real_name;
    std::string alias;
    int32_t security = 0;
    int32_t minutes_left = 0;
    char graphics = 'N';  // as PCBOARD.SYS has it: Y ANSI, N none, 7 seven bits
    int32_t node = 0;
    // DOOR.SYS only; empty, or -1, where the file does not say.
    std::string city, home_phone, work_phone, sysop_name, comment;
    std::string last_on_date, expiry_date;  // YYMMDD
    std::string last_on_time;               // HH:MM
    int32_t times_on = -1, page_length = -1, uploads = -1, downloads = -1;
    int32_t upload_kb = -1, download_kb = -1;
};

// By the last component of the name, in any case: DOOR32.SYS, DOOR.SYS,
// PCBOARD.SYS, or none.
DropKind drop_kind_of(std::string_view name);
// The name the door knows the caller by: the real name, else the alias.
std::string drop_caller_name(const DropFile& drop);
// Both fill drop from the file's bytes (CR LF or LF lines). A file the door
// cannot run on gives false, with the line and the reason in error; what
// came before the refused line stays in drop, the caller's line among it
// when the lines that name it were read.
bool read_door32(std::string_view bytes, DropFile& drop, std::string& error);
bool read_door_sys(std::string_view bytes, DropFile& drop, std::string& error);
