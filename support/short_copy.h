// support/short_copy.h - copy_short, the copy of a text of at most a few
// hundred bytes that the output path makes for every piece it passes on.
#pragma once

#include <cstddef>
#include <cstring>

// Copied in blocks of fixed size (the last one overlapping what was copied
// before), which become a few moves: a copy of a length the compiler cannot
// know becomes a string instruction, slow to start for a text this short.
// The two places must not overlap.
inline void copy_short(void* to_bytes, const void* from_bytes, size_t n) {
    char* to = static_cast<char*>(to_bytes);
    const char* from = static_cast<const char*>(from_bytes);
    if (n >= 16) {
        for (size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n >= 1) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}
