// host/pcboard_sys.cpp - PCBOARD.SYS: the drop file read into pcb_sys at a
// remote start, its validity test, and the write-back of the whole image.
#include "host/pcboard_sys.h"

#include "callerio/console.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/process.h"
#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"

// Keeps PCBOARD.SYS as one 128-byte image in door.pcb_sys. load_pcboard_sys fills it, ends the
// program when it describes no caller, and otherwise derives the connection and caller fields of
// door. The setters change only the image in memory; a change reaches the file when one of the
// save functions writes the image whole.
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

bool describes_caller(const PcbSysRecord& r) {
    // A first byte of space or below, zero included, means there is no name.
    if (r.bytes[pcbsys::full_name_field] <= 32) return false;
    uint8_t lo = r.bytes[pcbsys::user_record_number], hi = r.bytes[pcbsys::user_record_number + 1];
    if (lo == ' ' && hi == ' ') return false;
    // These two bytes normally hold a binary number; two spaces or the characters "-1" mark that
    // there is no record.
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
    dos_read(h, door.pcb_sys.bytes, sizeof door.pcb_sys.bytes);
    dos_close(h);

    if (!describes_caller(door.pcb_sys)) {
        dos_out("User not logged in or Invalid PCBOARD.SYS!\r\n");
        // Only these call modes remove the batch file; in others it stays.
        if (door.call_mode == '-' || door.call_mode == 'N' || door.call_mode == 'R')
            dos_delete(door.door_bat_file);
        delay_ms(2000);
        process_exit(0);
    }

    door.local_connect = door.pcb_sys.bytes[pcbsys::connect_speed] == 'L';
    door.connect_text = stripped_field(pcbsys::connect_speed, 5);
    door.ansi_graphics = door.pcb_sys.bytes[pcbsys::graphics_mode] == 'Y';
    door.first_name = stripped_field(pcbsys::first_name_field, 15);
    door.language = stripped_field(pcbsys::language_field, 4);
}

void save_pcboard_sys() {
    DosHandle h = dos_create(door.pcb_sys_file);
    if (h < 0) return;
    dos_write(h, door.pcb_sys.bytes, sizeof door.pcb_sys.bytes);
    dos_close(h);
}

void save_pcboard_sys_logged_off() {
    // Bytes 0 to 8, the flags up to the sysop flag, survive. The name is blank afterwards, so
    // describes_caller refuses the image, and the record number is lost from memory too:
    // caller_record_number then depends on kept_record_number.
    for (int i = 9; i < 128; ++i) door.pcb_sys.bytes[i] = ' ';
    save_pcboard_sys();
}
