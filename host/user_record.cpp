// host/user_record.cpp - the caller's USERS record: one locked 400-byte read
// at start, one locked write in place at the end, at the record's own place.
#include "host/user_record.h"

#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"

using userrec::record_size;

// Moves the caller's 400-byte record between the USERS file and door.user. load_caller_record
// reads the slot and sets the security level and name from it and the drop file;
// save_caller_record writes the same slot back. Both need door.pcb_sys or kept_record_number to
// supply the record number.
int16_t user_word(const UserRecord& r, int offset) {
    return image_word(r.bytes, offset);
}

void set_user_word(UserRecord& r, int offset, int16_t v) {
    set_image_word(r.bytes, offset, v);
}

Text<255> user_text(const UserRecord& r, int offset, int width) {
    return image_text(r.bytes, offset, width);
}

void set_user_text(UserRecord& r, int offset, int width, std::string_view v) {
    set_image_text(r.bytes, offset, width, v);
}

// (n - 1) x 400 as the unsigned product of 16-bit values: record 0 lies far
// beyond any real file.
static int32_t slot_offset(uint16_t record_number) {
    // Record 3 starts at 800. Record 0 wraps to 65535 and gives 26214000.
    return int32_t(uint32_t(uint16_t(record_number - 1)) * uint32_t(record_size));
}

void read_user_slot(UserRecord& buffer, uint16_t record_number) {
    // Such a name opens as the null device: the fault is PCBOARD.DAT's.
    if (dat_name_missing(door.dat.users_file))
        error_exit("Too few lines in " + make_path(door.system_dir, "PCBOARD.DAT"));
    set_file_name(door.dat.users_file);
    DosHandle h = dos_open(door.dat.users_file, 2);
    if (h < 0) cant_open_exit();
    int32_t offset = slot_offset(record_number);
    dos_lock(h, offset, record_size);
    if (lock_refused()) {
        dos_close(h);
        locked_exit(door.dat.users_file);
    }
    dos_seek_record(h, uint16_t(record_number - 1), record_size, 0);
    int32_t got = dos_read(h, buffer.bytes, record_size);
    dos_unlock(h, offset, record_size);
    dos_close(h);
    if (got != record_size) error_exit("Error reading USER record");
}

// In place, so a full disk cannot tear it; a record that cannot be written
// (no file, a lock held past the bound, a failed write) is said, and the
// door goes on to its end.
void write_user_slot(const UserRecord& buffer, uint16_t record_number) {
    DosHandle h = dos_open(door.dat.users_file, 2);
    if (h < 0) {
        note_not_written(door.dat.users_file);
        return;
    }
    int32_t offset = slot_offset(record_number);
    dos_lock(h, offset, record_size);
    if (lock_refused()) {
        dos_close(h);
        note_lock_failure("USERS record not written", door.dat.users_file);
        return;
    }
    bool whole = dos_write_in_place(h, offset, buffer.bytes, record_size) == record_size;
    dos_unlock(h, offset, record_size);
    dos_close(h);
    if (!whole) note_not_written(door.dat.users_file);
}

static uint16_t caller_record_number() {
    // A kept number other than 0 wins, so the record is still found after
    // save_pcboard_sys_logged_off has blanked the image.
    return door.kept_record_number ? door.kept_record_number : user_record_number(door.pcb_sys);
}

static bool subscription_expired(const UserRecord& r) {
    if (!door.dat.subscription_mode) return false;
    Text<6> expiry = user_text(r, userrec::expiry_date, 6);
    if (expiry.first() == '0') return false;
    // Text order is date order for YYMMDD: "240131" is expired on "240201", but not yet on its own
    // day. A leading "0" means no expiry.
    return expiry.view() < yymmdd_text().view();
}

void load_caller_record() {
    read_user_slot(door.user, caller_record_number());
    door.security_level = subscription_expired(door.user)
                              ? door.user.bytes[userrec::expired_security]
                              : door.user.bytes[userrec::security];
    if (door.local_mode) return;  // the local caller stays "SYSOP"
    Text<255> name = sys_text(door.pcb_sys, pcbsys::full_name_field, 25);
    strip_trailing(name);
    door.caller_name = name;
}

void save_caller_record() {
    // This and the conference reset below alter door.pcb_sys, which reaches its file only through
    // a later save_pcboard_sys.
    settle_time_credit();
    // Conference 39 is kept; from 40 on, the image and the user record both go back to 0.
    if (conference(door.pcb_sys) > 39) {
        door.pcb_sys.bytes[pcbsys::conference] = 0;
        door.user.bytes[userrec::last_conference] = 0;
    }
    write_user_slot(door.user, caller_record_number());
}
