// tests/helpers/console_draw.cpp - draws a known screen through both console
// streams on its terminal and shows each key it reads, in PC form, on row 4;
// 'q' ends it. The terminal test runs it under tmux.
#include <cstdio>
#include <string>

#include "callerio/console.h"
#include "platform/terminal.h"
#include "platform/wait.h"

static std::string hex(uint8_t b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

int main() {
    install_console();
    if (!terminal_active()) {
        std::fputs("no terminal\n", stderr);
        return 2;
    }
    dos_out("\x1b[2J\x1b[1;33;44mBlue\x1b[0m \xb0\xb1\xb2 \xc9\xcd\xbb\xba\x1b[0m\r\n");
    dos_out("\x1b[31mred\x1b[32mgreen\x1b[5mblink\x1b[0m\r\n");
    set_window_bottom(23);
    attr_reverse();
    set_cursor(1, 24);
    console_out("Status line one");
    set_cursor(1, 25);
    console_out("Status line two");
    attr_bright();
    set_cursor(1, 3);
    console_out("ready");
    std::string seen;
    for (;;) {
        if (!key_waiting()) {
            wait_for_events(1000);
            continue;
        }
        uint8_t k = read_key();
        if (k == 'q') break;
        std::string shown = hex(k);
        if (k == 0) (shown += ' ') += hex(read_key());
        seen += shown + ",";
        set_cursor(1, 4);
        console_out("keys " + seen);
    }
    terminal_close();
    return 0;
}
