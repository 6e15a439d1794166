// fuzz/user_record_fuzz.cpp - the USERS file and the caller's record number:
// the first two input bytes are the number PCBOARD.SYS gives, the rest the
// file. The record is read, shown on the status line in every form, used by
// the logoff accounting and written back at its own place.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/door_exit.h"
#include "host/door_state.h"
#include "host/user_record.h"
#include "sysop/sysop_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz_fresh_door();
    set_sys_word(door.pcb_sys, pcbsys::user_record_number, int16_t(data[0] | data[1] << 8));
    fuzz_write(door.dat.users_file.str(), data + 2, size - 2);
    if (fuzz_guarded(load_caller_record) >= 0) return 0;
    build_work_file_names();
    init_status_line();
    for (int kind = 0; kind <= 3; ++kind) show_status_line(kind);
    logoff_accounting();
    UserRecord written = door.user;
    save_caller_record();
    written = door.user;
    UserRecord again;
    std::memset(again.bytes, 0, sizeof again.bytes);
    if (fuzz_guarded([] {
            UserRecord r;
            read_user_slot(r, user_record_number(door.pcb_sys));
            std::memcpy(door.user.bytes, r.bytes, sizeof r.bytes);
        }) < 0)
        FUZZ_CHECK(std::memcmp(door.user.bytes, written.bytes, sizeof written.bytes) == 0);
    return 0;
}
