// sysop/node_list.h - the node status list and the caller's flagged files.
#pragma once

#include "support/text.h"

extern Text<255> flagged_files;

void show_node_status();
void flag_files();
