// store/main.cpp - the program's entry: the door's start routines, then the
// store's main flow, which never returns; or, with --attach, the sysop's
// console attached to a running door.
#include <cstring>

#include "platform/faults.h"
#include "store/store.h"
#include "sysop/attach_console.h"

int main(int argc, char** argv) {
    // Before anything is read: what the door holds never reaches a core.
    keep_memory_private();
    if (argc > 1 && std::strcmp(argv[1], "--attach") == 0) return attach_main(argc, argv);
    store_main(argc, argv);
}
