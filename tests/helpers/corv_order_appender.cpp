// tests/helpers/corv_order_appender.cpp - one node appending order records
// to a ccorder.dat as the door appends them (one locked write each, through
// the handle text driver): corv_order_appender FILE NODE RECORDS. Record R of
// node N is the one order_appended_record in order_desk_test.cpp makes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/dos_file.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: corv_order_appender FILE NODE RECORDS\n");
        return 2;
    }
    std::string node = argv[2];
    int records = std::atoi(argv[3]);
    for (int r = 0; r < records; ++r) {
        std::string id = node + "-" + std::to_string(r);
        std::string record = "HOLDER " + id +
                             "\r\nADDRESS\r\nCITY,  ST   ZIP\r\n0930\r\n4111\r\n4111\r\nVISA\r\n"
                             "Product =  ITEM " +
                             id + "  Quantity =  1  Price =  1.00  \r\n" + std::string(55, '_') +
                             "\r\n";
        HandleText f;
        assign_handle_text(f, argv[1]);
        if (text_open_append_private(f) != 0) return 1;
        text_write(f, record);
        text_close(f);
        if (f.io_result != 0) return 1;
    }
    return 0;
}
