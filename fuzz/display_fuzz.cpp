// fuzz/display_fuzz.cpp - a display file with its $-macros, read in pieces,
// paged with "More:" prompts answered from the type-ahead (or non-stop). The
// first input byte chooses: bit 0 ANSI, bit 1 non-stop, bit 2 the plain
// reader, bit 3 a seven-character language; the rest is the file.
#include "callerio/display.h"
#include "callerio/output.h"
#include "fuzz/fuzz_support.h"
#include "host/door_state.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t how = data[0];
    fuzz_fresh_door();
    door.local_connect = true;
    door.ansi_graphics = how & 1;
    door.caller_name = "JOHN DOE";
    door.first_name = "JOHN";
    door.language = how & 8 ? ".FRENCH" : "";
    door.user.bytes[userrec::page_length] = 5;
    std::string file = fuzz_path("SHOWN.TXT");
    fuzz_write(file, data + 1, size - 1);
    type_ahead = "\r\rY\rN\r";
    line_counter = how & 2 ? -30000 : 1;
    if (how & 4)
        display_plain_file(file);
    else
        display_file(file);
    FUZZ_CHECK(screen.cursor_col >= 1 && screen.cursor_col <= screen_columns);
    FUZZ_CHECK(screen.cursor_row >= 1 && screen.cursor_row <= screen_rows);
    return 0;
}
