// sysop/node_list.cpp - the node status list and the caller's flagged files.
// Owns flagged_files.
#include "sysop/node_list.h"

#include "callerio/input.h"
#include "callerio/output.h"

Text<255> flagged_files;

void show_node_status() {}

void flag_files() {
    if (cmdline.empty()) {
        // Heading and list go out apart, so a full list is never cut short.
        if (!flagged_files.empty()) {
            disp("Flagged files: ");
            displn(flagged_files);
        }
        get_def_none("Filename(s) to flag:", "(U)nflag, ");
    }
    if (cmdline.empty()) return;
    if (cmdline == "U") {
        flagged_files.clear();
    } else {
        if (!flagged_files.empty()) flagged_files += ' ';
        flagged_files += cmdline.view();
    }
    cmdline.clear();
}
