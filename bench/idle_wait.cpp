// bench/idle_wait.cpp - a local door waiting for a key that never comes, for
// bench/idle.sh to measure what a waiting door costs.
#include <cstdlib>

#include "callerio/console.h"
#include "callerio/input.h"
#include "host/door_state.h"

int main() {
    install_console();
    door.local_connect = true;
    door.local_mode = true;
    door.call_mode = 'K';
    door.dat.keyboard_timeout_minutes = 0;
    set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, " 0");
    set_minutes_allowed(door.pcb_sys, 30000);
    while (!door.logged_off) {
        uint8_t k = wait_key();
        if (k == 'q' || k == 'Q') break;
    }
    return 0;
}
