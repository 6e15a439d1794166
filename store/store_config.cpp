// store/store_config.cpp - reads the store's configuration file once at
// start-up into store_config: texts, card types and the department table.
#include "store/store_config.h"

#include "host/door_state.h"
#include "host/logs.h"
#include "support/dos_file.h"
#include "support/utilities.h"

StoreConfig store_config;

static HandleText config_text;

// The next line of the file; past the end it is empty. A line longer than
// the line reader's 255 is cut there with the rest skipped; the caller's
// field then cuts it to its own maximum.
static Text<255> next_line() {
    Text<255> line;
    if (!text_read_line(config_text, line)) line.clear();
    text_check(config_text);
    return line;
}

template <int N>
static void end_with_backslash(Text<N>& directory) {
    if (directory.last() != '\\') directory += '\\';
}

static const char* card_name(char letter) {
    switch (letter) {
        case 'M':
        case 'm':
            return "MasterCard, ";
        case 'V':
        case 'v':
            return "Visa, ";
        case 'A':
        case 'a':
            return "American Exp. ,";
        case 'D':
        case 'd':
            return "Diners, ";
        case 'S':
        case 's':
            return "Discover, ";
        default:
            return nullptr;
    }
}

void read_store_config() {
    bool cant_open = false;
    Text<255> error;
    if (load_store_config(cant_open, error)) return;
    if (cant_open) cant_open_exit();
    fatal_error(error);
}

bool load_store_config(bool& cant_open, Text<255>& error) {
    StoreConfig& c = store_config;
    cant_open = false;
    assign_handle_text(config_text, door.config_file);
    if (text_open_read(config_text) != 0) {
        cant_open = true;
        return false;
    }

    next_line();  // the runtime's own line
    c.bbs_name = next_line();
    for (int i = 0; i < 3; ++i) next_line();
    for (auto& line : c.title_lines) line = next_line();
    c.tools_dir = next_line();
    for (auto& line : c.remit_to) line = next_line();
    c.card_types = next_line();

    end_with_backslash(c.tools_dir);
    if (c.card_types == "n") c.card_types = "N";
    c.card_list.clear();
    for (int i = c.card_types.length() - 1; i >= 0; --i) {
        if (const char* name = card_name(c.card_types[i])) c.card_list += name;
    }

    c.department_count = value_of(next_line());
    // The menus rely on slot count + 1 being empty: a count outside 1 to 25
    // would run past the table, so such a file is refused.
    if (c.department_count < 1 || c.department_count > department_slots - 1) {
        text_close(config_text);
        error = "Error: " + Text<255>(door.config_file) + " gives " +
                int_text(c.department_count).view() + " departments; 1 to 25 are allowed";
        return false;
    }
    for (int i = 1; i <= c.department_count; ++i) {
        c.departments[i].name = next_line();
        c.departments[i].directory = next_line();
        end_with_backslash(c.departments[i].directory);
    }
    text_close(config_text);
    return true;
}
