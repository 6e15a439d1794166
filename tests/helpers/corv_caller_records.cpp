// tests/helpers/corv_caller_records.cpp - one BBS node taking callers'
// records from the door-kept USERS file: corv_caller_records FILE NODE CALLS.
// Call i is a caller of this node's own ("Node N caller i") and, between
// them, a caller that every node has ("Shared caller i"). Prints nothing;
// exits 1 when a record could not be had.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/door_users.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: corv_caller_records FILE NODE CALLS\n");
        return 2;
    }
    int node = std::atoi(argv[2]);
    int calls = std::atoi(argv[3]);
    for (int i = 0; i < calls; ++i) {
        for (const std::string& name :
             {"Node " + std::to_string(node) + " caller " + std::to_string(i),
              "Shared caller " + std::to_string(i)}) {
            DropFile drop;
            drop.kind = DropKind::door32;
            drop.real_name = name;
            drop.node = node;
            if (keep_caller_record(argv[1], drop, name, 23) <= 0) return 1;
        }
    }
    return 0;
}
