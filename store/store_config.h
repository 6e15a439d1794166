// store/store_config.h - the store's configuration file: BBS name, title
// lines, tools directory, remit-to lines, card types and departments.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

// The longest line the reader takes (the rest of a longer one is skipped),
// and the room of a department's name and directory.
constexpr int config_line_limit = 255;
constexpr int department_name_limit = 30;
constexpr int department_directory_limit = 40;

struct Department {
    Text<department_name_limit> name;
    Text<department_directory_limit> directory;  // ends in a backslash
};

constexpr int department_slots = 26;       // numbered from 1; slot count + 1 stays empty
constexpr int department_count_line = 14;  // then a name line and a directory line each

struct StoreConfig {
    Text<255> bbs_name;
    Text<255> title_lines[3];
    Text<255> tools_dir;
    Text<255> remit_to[3];
    Text<255> card_types;
    Text<255> card_list;
    int16_t department_count = 0;
    Department departments[department_slots + 1];  // [0] unused
};

extern StoreConfig store_config;

// The door's configuration file into store_config; a file that cannot be
// read or gives a department count outside 1 to 25 ends the door.
void read_store_config();
// Any configuration file into c, for the door and corvane-orders alike (a
// read error is a run-time error).
enum class ConfigRead { read, cannot_open, bad_department_count };
ConfigRead load_store_config(std::string_view file, StoreConfig& c);
// Credit-card orders are offered unless the card line begins with N.
inline bool card_orders_offered() {
    return store_config.card_types.first() != 'N';
}
