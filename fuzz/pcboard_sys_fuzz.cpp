// fuzz/pcboard_sys_fuzz.cpp - PCBOARD.SYS as the host may write it: read,
// checked, used for the time left and the event cut, and written back
// exactly as read (the bytes past the record too).
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/door_state.h"
#include "host/pcboard_sys.h"
#include "host/time_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_door();
    fuzz_write(fuzz_path("PCBOARD.SYS"), data, size);
    PcbSysRecord before = door.pcb_sys;
    if (fuzz_guarded(load_pcboard_sys) >= 0) return 0;  // no caller described: nothing written back
    // What was read replaced the start-up image; a short file keeps the rest.
    size_t kept = size < 128 ? size : 128;
    FUZZ_CHECK(std::memcmp(door.pcb_sys.bytes, data, kept) == 0);
    FUZZ_CHECK(std::memcmp(door.pcb_sys.bytes + kept, before.bytes + kept, 128 - kept) == 0);

    minutes_left();
    check_event(1);
    check_time_limit();
    PcbSysRecord used = door.pcb_sys;
    save_pcboard_sys();
    std::string back = fuzz_read(fuzz_path("PCBOARD.SYS"));
    FUZZ_CHECK(back.size() >= 128 && std::memcmp(back.data(), used.bytes, 128) == 0);
    // Whatever the host wrote after the record comes back unchanged.
    if (size > 128 && size <= 128 + 4096)
        FUZZ_CHECK(
            back.compare(128, std::string::npos,
                         std::string(reinterpret_cast<const char*>(data) + 128, size - 128)) == 0);
    save_pcboard_sys_logged_off();
    back = fuzz_read(fuzz_path("PCBOARD.SYS"));
    FUZZ_CHECK(back.size() >= 128 && std::memcmp(back.data(), used.bytes, 9) == 0);
    FUZZ_CHECK(back.find_first_not_of(' ', 9) >= 128);
    return 0;
}
