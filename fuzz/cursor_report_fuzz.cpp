// fuzz/cursor_report_fuzz.cpp - libFuzzer target for the reader of a
// terminal's cursor-position reports on what a caller sends: read in pieces
// whose sizes the first input byte picks, it takes the same reports and passes
// the same bytes, in the same order, as read whole; nothing is lost or made
// up, and the profile the reports tell is one of the two.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = 1 + data[0] % 16;
    ++data;
    --size;

    CursorReportReader whole;
    std::string passed_whole;
    cursor_reports_read(whole, data, int(size), passed_whole);
    cursor_reports_release(whole, passed_whole);

    CursorReportReader cut;
    std::string passed_cut;
    for (size_t at = 0; at < size; at += piece) {
        size_t n = size - at < piece ? size - at : piece;
        cursor_reports_read(cut, data + at, int(n), passed_cut);
        FUZZ_CHECK(cut.held_count <= sizeof cut.held);
    }
    cursor_reports_release(cut, passed_cut);

    FUZZ_CHECK(passed_cut == passed_whole);
    FUZZ_CHECK(cut.reports == whole.reports);
    FUZZ_CHECK(cut.held_count == 0);
    // Each report takes at least "ESC [ d ; d R", and only those bytes go.
    FUZZ_CHECK(passed_whole.size() + size_t(whole.reports) * 6 <= size);
    FUZZ_CHECK(whole.reports > 0 || passed_whole.size() == size);
    Charset profile = Charset::cp437;
    if (charset_from_reports(whole, profile))
        FUZZ_CHECK(profile == Charset::cp437 || profile == Charset::utf8);
    std::string erase = charset_probe_erase(whole);
    FUZZ_CHECK(erase.size() <= 16);
    return 0;
}
