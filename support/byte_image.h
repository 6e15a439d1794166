// support/byte_image.h - fields of the host's binary records: 16-bit
// little-endian words and fixed-width, space-filled texts at an offset.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/text.h"

inline int16_t image_word(const uint8_t* bytes, int offset) {
    return int16_t(uint16_t(bytes[offset] | (bytes[offset + 1] << 8)));
}

inline void set_image_word(uint8_t* bytes, int offset, int16_t v) {
    bytes[offset] = uint8_t(uint16_t(v) & 0xFF);
    bytes[offset + 1] = uint8_t(uint16_t(v) >> 8);
}

inline Text<255> image_text(const uint8_t* bytes, int offset, int width) {
    return Text<255>(
        std::string_view(reinterpret_cast<const char*>(bytes + offset), size_t(width)));
}

// The value cut or space-filled to the width.
inline void set_image_text(uint8_t* bytes, int offset, int width, std::string_view v) {
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = i < int(v.size()) ? uint8_t(v[size_t(i)]) : ' ';
}
