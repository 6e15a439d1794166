// fuzz/pcboard_dat_fuzz.cpp - PCBOARD.DAT as a sysop may have it: read by line
// position, its derived values worked out, and the settings used for the
// work files, the event cut and the time left.
#include "fuzz/fuzz_support.h"
#include "host/door_state.h"
#include "host/pcboard_dat.h"
#include "host/time_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_door();
    fuzz_write(fuzz_path("PCBOARD.DAT"), data, size);
    if (fuzz_guarded(load_pcboard_dat) >= 0) return 0;
    FUZZ_CHECK(door.com_port >= -1 - 255 && door.com_port <= 255);
    FUZZ_CHECK(door.dat.archive_ext.length() <= 4);
    FUZZ_CHECK(door.dat.event_time.length() <= 7);
    build_work_file_names();
    check_event(1);
    check_event(0);
    minutes_left();
    minutes_until_event();
    return 0;
}
