// tests/helpers/door_prompt.cpp - the door without the store, for whole-program
// tests: start, open, then a prompt and command lines until the call ends.
// X ends normally; Q... and BYE ask to be hung up at once (a logoff by the door);
// SHOW name displays a file non-stop.
#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_exit.h"
#include "host/door_state.h"
#include "host/time_limits.h"

int main(int argc, char** argv) {
    start_door(argc, argv);
    open_door();
    while (!door.logged_off) {
        newline();
        show_time_left(true);
        disp("Command? ");
        get_cmdline();
        if (door.logged_off) break;
        if (cmdline.first() == 'X') close_door(false);
        if (cmdline.first() == 'Q' || cmdline.starts_with("BYE")) door.logged_off = true;
        if (cmdline.starts_with("SHOW ")) {
            line_counter = -30000;
            display_file(cmdline.view().substr(5));
        }
    }
    close_door(false);
}
