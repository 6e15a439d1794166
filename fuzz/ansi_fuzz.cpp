// fuzz/ansi_fuzz.cpp - the ANSI interpreter of the local screen: any bytes,
// split anywhere, leave the same screen as in one piece, and the cursor on
// the screen. The first input byte says where the split falls.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
    screen_reset();
    screen_ansi_write(bytes);
    std::string whole = screen_dump();
    FUZZ_CHECK(screen.cursor_col >= 1 && screen.cursor_col <= screen_columns);
    FUZZ_CHECK(screen.cursor_row >= 1 && screen.cursor_row <= screen_rows);
    screen_reset();
    screen_ansi_write(bytes.substr(0, cut));
    screen_ansi_write(bytes.substr(cut));
    FUZZ_CHECK(screen_dump() == whole);
    // The window driver takes the same bytes as characters and controls.
    screen_set_window_bottom(1 + data[0] % screen_rows);
    screen_window_write(bytes);
    FUZZ_CHECK(screen.cursor_col >= 1 && screen.cursor_col <= screen_columns);
    FUZZ_CHECK(screen.cursor_row >= 1 && screen.cursor_row <= screen_rows);
    return 0;
}
