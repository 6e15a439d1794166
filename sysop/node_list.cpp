// sysop/node_list.cpp - the node status list and the caller's flagged files.
// Owns flagged_files.
#include "sysop/node_list.h"

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"

Text<255> flagged_files;

constexpr int node_record_size = 53;

static const char* status_text(uint8_t letter) {
    switch (letter) {
        case ' ':
            return "No Caller this Node";
        case 'A':
            return "Available for Chat";
        case 'D':
            return "Out of Code in Door";
        case 'E':
            return "Entering a Message";
        case 'G':
            return "Chatting with Group";
        case 'L':
            return "Drop to DOS Pending";
        case 'T':
            return "Transferring a File";
        case 'U':
            return "Unavailable for Chat";
        default:
            return "Chatting";
    }
}

static Text<25> record_text(const uint8_t* record, int offset, int width) {
    Text<25> t = image_text(record, offset, width);
    strip_trailing(t);
    return t;
}

static void show_node_line(const uint8_t* record) {
    disp_space();
    disp_red(std::string_view(reinterpret_cast<const char*>(record + 2), 2));
    disp_spaces(4);
    disp_green(pad_right(status_text(record[0]), 21));
    disp_spaces(3);
    disp_cyan(record_text(record, 4, 25));
    if (record[29] != ' ') disp(" (" + record_text(record, 29, 24) + ")");
    newline();
}

// Once the caller has stopped the list, the rest of the file is still read
// but not shown; a short last record is not shown either.
void show_node_status() {
    DosHandle h = dos_open(door.dat.node_file, 0);
    if (h < 0) return;
    newline();
    displn("Node          Status                     Caller");
    displn("----   ---------------------   -------------------------");
    uint8_t record[node_record_size];
    while (dos_read(h, record, node_record_size) == node_record_size) {
        if (record[2] == ' ') continue;
        if (more_check()) continue;
        show_node_line(record);
    }
    dos_close(h);
}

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
