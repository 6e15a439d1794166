// fuzz/attach_wire_fuzz.cpp - libFuzzer target for the console socket's wire:
// the bytes a door reads from an attached client (keys, requests for the
// screen, the terminal's size, bytes typed into a shell) and the bytes
// corvstr --attach reads from a door (hello, rows, cursor, bells, a shell's
// output and its end), cut into pieces of the sizes the input itself gives.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/attach_wire.h"
#include "platform/screen.h"

static unsigned keys_taken;
static void take_key(uint8_t ascii, uint8_t scan) {
    keys_taken += ascii + scan;
}

// First byte: which side reads (bit 0) and the piece size (the rest); then
// the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    bool door_reads = data[0] & 1;
    size_t piece = size_t(data[0] >> 1) + 1;
    data += 1;
    size -= 1;
    AttachReader reader;
    AttachView view;
    static ScreenModel model;
    AttachAsked asked;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        bool ok = door_reads ? attach_door_reads(reader, data + at, n, asked, take_key)
                             : attach_client_reads(reader, data + at, n, view, model);
        if (!ok) break;
    }
    FUZZ_CHECK(model.cursor_col >= 1 && model.cursor_col <= screen_columns &&
               model.cursor_row >= 1 && model.cursor_row <= screen_rows);
    FUZZ_CHECK(view.hello.caller.size() <= 64 && asked.term.size() <= 64);
    // Nothing read grows past what came in, nor what the door keeps typed.
    FUZZ_CHECK(view.shell_output.size() <= size && asked.typed.size() <= 4096);
    FUZZ_CHECK(asked.rows >= 0 && asked.rows <= 0xFFFF && asked.columns >= 0 &&
               asked.columns <= 0xFFFF);
    return 0;
}
