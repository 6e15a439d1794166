// host/user_record.h - the caller's 400-byte USERS record, kept as the byte
// image read and written back whole at the same place; named views.
#pragma once

#include <cstdint>

#include "support/text.h"

namespace userrec {
// Gives access to a fixed-size record by byte offset: the constants are zero-based indexes into
// UserRecord::bytes, and the caller must pair each with the accessor and width that suit its
// field.
constexpr int record_size = 400;
// Only starts are listed, so widths must come from the caller: password can span at most 12 bytes,
// 49 to 60, before it runs into first_phone at 61.
constexpr int city = 25, password = 49, first_phone = 61, second_phone = 74, last_on_date = 87,
              last_on_time = 93, security = 107, times_on = 108, page_length = 110,
              upload_count = 111, download_count = 113, comment_1 = 123, comment_2 = 153,
              minutes_today = 183, expiry_date = 185, expired_security = 191, last_conference = 192,
              download_bytes = 208, upload_bytes = 216, option_bits = 392, conference_number = 393,
              scratch_number = 394;
constexpr uint8_t single_key_bit = 4;
}  // namespace userrec

struct UserRecord {
    // Plain bytes leave no padding, so sizeof stays 400 and a field may start at an odd offset
    // such as 111.
    uint8_t bytes[userrec::record_size];
};

int16_t user_word(const UserRecord& r, int offset);
void set_user_word(UserRecord& r, int offset, int16_t v);
Text<255> user_text(const UserRecord& r, int offset, int width);
void set_user_text(UserRecord& r, int offset, int width, std::string_view v);
// The userrec:: qualifier is needed: inside this function the bare name would mean the function
// itself, not offset 110.
inline uint8_t page_length(const UserRecord& r) {
    return r.bytes[userrec::page_length];
}

// The number is unsigned 16-bit, so a -1 passed here arrives as 65535.
void read_user_slot(UserRecord& buffer, uint16_t record_number);
void write_user_slot(const UserRecord& buffer, uint16_t record_number);
void load_caller_record();
void save_caller_record();
