// host/pcboard_sys.cpp - PCBOARD.SYS: the drop file read into pcb_sys at a
// remote start, its validity test, and the write-back of the whole image in
// place.
#include "host/pcboard_sys.h"

#include <cstring>

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/process.h"
#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"

// Writes both characters of the pair, "-1" or " 0", although flag_on looks only at the first, so
// the image keeps the form the file uses.
void set_flag(PcbSysRecord& r, int offset, bool on) {
    r.bytes[offset] = on ? '-' : ' ';
    r.bytes[offset + 1] = on ? '1' : '0';
}

void toggle_flag(PcbSysRecord& r, int offset) {
    set_flag(r, offset, !flag_on(r, offset));
}

int16_t sys_word(const PcbSysRecord& r, int offset) {
    return image_word(r.bytes, offset);
}

void set_sys_word(PcbSysRecord& r, int offset, int16_t v) {
    set_image_word(r.bytes, offset, v);
}

Text<255> sys_text(const PcbSysRecord& r, int offset, int width) {
    return image_text(r.bytes, offset, width);
}

void set_sys_text(PcbSysRecord& r, int offset, int width, std::string_view v) {
    set_image_text(r.bytes, offset, width, v);
}

// What the host's file holds past the 128 bytes of the record (Synchronet
// writes 144), as read, written back unchanged after them.
static constexpr size_t tail_capacity = 4096;
// Filled by load_pcboard_sys and needed again only when save_pcboard_sys has to make the file
// anew.
static uint8_t tail[tail_capacity];
static size_t tail_length = 0;

// Tests the raw bytes, since unused fields may hold text: a record number of two spaces or "-1"
// means none. An image blanked by save_pcboard_sys_logged_off fails at the name.
bool describes_caller(const PcbSysRecord& r) {
    if (r.bytes[pcbsys::full_name_field] <= 32) return false;
    uint8_t lo = r.bytes[pcbsys::user_record_number], hi = r.bytes[pcbsys::user_record_number + 1];
    if (lo == ' ' && hi == ' ') return false;
    if (lo == '-' && hi == '1') return false;
    return true;
}

static Text<255> stripped_field(int offset, int width) {
    Text<255> t = sys_text(door.pcb_sys, offset, width);
    strip_trailing(t);
    return t;
}

void load_pcboard_sys() {
    set_file_name(door.pcb_sys_file);
    DosHandle h = dos_open(door.pcb_sys_file, 0);
    if (h < 0) cant_open_exit();
    // Cleared first, so that a file without extra bytes leaves no tail from an earlier read.
    tail_length = 0;
    int32_t got = dos_read(h, door.pcb_sys.bytes, sizeof door.pcb_sys.bytes);
    if (got == int32_t(sizeof door.pcb_sys.bytes)) {
        int32_t more = dos_read(h, tail, uint16_t(tail_capacity));
        if (more > 0) tail_length = size_t(more);
    }
    dos_close(h);
    door.pcb_sys_read = true;

    // Without a caller the process ends here with code 0, before any field is copied into door.
    if (!describes_caller(door.pcb_sys)) {
        dos_out("User not logged in or Invalid PCBOARD.SYS!\r\n");
        if (door.call_mode == '-' || door.call_mode == 'N' || door.call_mode == 'R')
            dos_delete(door.door_bat_file);
        delay_ms(2000);
        process_exit(0);
    }

    door.local_connect = door.pcb_sys.bytes[pcbsys::connect_speed] == 'L';
    // Kept as text; work_out_derived_values later turns it into characters per second.
    door.connect_text = stripped_field(pcbsys::connect_speed, 5);
    door.ansi_graphics = door.pcb_sys.bytes[pcbsys::graphics_mode] == 'Y';
    door.first_name = stripped_field(pcbsys::first_name_field, 15);
    door.language = stripped_field(pcbsys::language_field, 4);
}

void save_pcboard_sys() {
    constexpr uint16_t size = sizeof door.pcb_sys.bytes;
    // The file is gone, so the 128 bytes and the kept tail are joined and written as one.
    if (!dos_exists(door.pcb_sys_file)) {
        static uint8_t whole[size + tail_capacity];
        std::memcpy(whole, door.pcb_sys.bytes, size);
        std::memcpy(whole + size, tail, tail_length);
        if (dos_replace_file(door.pcb_sys_file, whole, size + tail_length, false) != 0)
            note_not_written(door.pcb_sys_file);
        return;
    }
    DosHandle h = dos_open(door.pcb_sys_file, 1);
    // A failed open skips the write, and a short write counts as a failure. Bytes past the record
    // are not touched.
    bool whole = h >= 0 && dos_write_in_place(h, 0, door.pcb_sys.bytes, size) == size;
    dos_close(h);
    if (!whole) note_not_written(door.pcb_sys_file);
}

void save_pcboard_sys_logged_off() {
    // Bytes 0 to 8, the four flag pairs and the sysop flag, survive. The image in memory is
    // blanked too, so anything that needs the caller's fields must run before this: a blank record
    // number would read as 0x2020, or 8224.
    for (int i = 9; i < 128; ++i) door.pcb_sys.bytes[i] = ' ';
    save_pcboard_sys();
}
