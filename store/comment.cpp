// store/comment.cpp - the sysop comment: lines typed until an empty one,
// appended to COMMENT.DAT as one entry headed by the caller's name.
#include "store/comment.h"

#include <cstring>
#include <string>

#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "store/store.h"
#include "support/dos_file.h"

static const char* const entry_rule = "_________________________________________________";

[[noreturn]] static void comment_not_saved(const HandleText& file) {
    std::string_view name(file.name, strnlen(file.name, sizeof file.name));
    record_not_written("Sorry, your comment was NOT saved: the comment file cannot be written.",
                       "Comment not saved", name, file.io_result);
}

// The file is opened before the first line is typed, so a file that cannot
// be written ends the door at once; the entry reaches it in one write under
// the file's lock when the comment ends, so entries from several nodes never
// interleave. A call that ends while the caller types closes the entry with
// the lines typed so far.
void leave_comment() {
    clear_screen();
    displn(color_cyan() + "Enter your comment, a blank response will return you to the menu");
    HandleText file;
    // An existing file is found whatever the case of its name.
    assign_handle_text(file, dos_exists("COMMENT.DAT") ? "COMMENT.DAT" : "COMMENT.dat");
    if (text_open_append(file) != 0) comment_not_saved(file);

    std::string entry;
    auto add_line = [&entry](std::string_view text) {
        entry += text;
        entry += "\r\n";
    };
    add_line(entry_rule);
    add_line("User : " + door.caller_name);
    do {
        get_input(input_line, 70);
        newline();
        if (door.logged_off) input_line.clear();
        add_line(input_line);
    } while (!input_line.empty());
    add_line(entry_rule);

    text_write(file, entry);
    if (file.io_result != 0) comment_not_saved(file);
    text_close(file);
    if (file.io_result != 0) comment_not_saved(file);
}
