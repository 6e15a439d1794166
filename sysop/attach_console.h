// sysop/attach_console.h - the sysop's console from another terminal: each
// door offers its screen and keyboard on a socket, and `corvstr --attach`
// draws that screen and sends the sysop's keys as if typed at the door.
#pragma once

#include <cstdint>

constexpr uint8_t detach_key = 0x1D;  // Ctrl-]

// Called by open_door once the node is known; the door runs on without it
// when no socket can be had.
void offer_console_attach();
// corvstr --attach [NODE | SOCKET | --list]; the exit code.
int attach_main(int argc, char** argv);
