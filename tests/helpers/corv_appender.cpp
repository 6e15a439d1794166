// tests/helpers/corv_appender.cpp - one BBS node appending records to a
// shared file through the handle text driver: corv_appender FILE NODE RECORDS.
// Each record is two lines written between one open and one close.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/dos_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: corv_appender FILE NODE RECORDS\n");
        return 2;
    }
    int node = std::atoi(argv[2]);
    int records = std::atoi(argv[3]);
    for (int r = 0; r < records; ++r) {
        HandleText f;
        assign_handle_text(f, argv[1]);
        if (text_open_append(f) != 0) return 1;
        for (int part = 1; part <= 2; ++part) {
            char head[64];
            std::snprintf(head, sizeof head, "node=%03d rec=%04d part=%d ", node, r, part);
            text_writeln(f, std::string(head) + std::string(150, char('a' + node % 26)) + "|");
        }
        text_close(f);
        if (f.io_result != 0) return 1;
    }
    return 0;
}
