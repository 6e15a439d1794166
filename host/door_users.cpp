// host/door_users.cpp - the door-kept USERS file: the search by name and the
// append of a new caller, both under one lock of the whole file, so that
// nodes starting at once never make a caller twice or tear a record.
#include "host/door_users.h"

#include <cstring>

#include "support/byte_image.h"
#include "support/dos_file.h"
#include "support/utilities.h"

namespace {

using userrec::record_size;
constexpr int name_width = 25;
constexpr int records_per_read = 40;  // 16000 bytes, within one file call

std::string name_key(std::string_view name) {
    std::string_view key = name.substr(0, name_width);
    while (!key.empty() && uint8_t(key.back()) <= 32) key.remove_suffix(1);
    return upper_string(key);
}

// Whether a record's name field, trimmed at the end and in upper case, is
// key (never when key is empty); no heap copy, as the search looks at every
// record in the file.
bool stored_name_is(const uint8_t* field, std::string_view key) {
    char name[name_width];
    std::memcpy(name, field, name_width);
    int n = name_width;
    while (n > 0 && uint8_t(name[n - 1]) <= 32) --n;
    upper_bytes(name, n);
    return !key.empty() && std::string_view(name, size_t(n)) == key;
}

void put_count(UserRecord& r, int offset, int32_t v) {
    if (v < 0) return;  // the drop file does not say
    set_image_word(r.bytes, offset, int16_t(uint16_t(v > 65535 ? 65535 : v)));
}

bool drop_has_user_details(const DropFile& drop) {
    return drop.kind == DropKind::door32 || drop.kind == DropKind::door_sys;
}

}  // namespace

bool same_caller_name(std::string_view a, std::string_view b) {
    std::string ka = name_key(a);
    return !ka.empty() && ka == name_key(b);
}

void fill_caller_record(UserRecord& r, const DropFile& drop, std::string_view name, bool new_record,
                        int default_page_length) {
    if (new_record) {
        std::memset(r.bytes, 0, sizeof r.bytes);
        set_user_text(r, userrec::city, 24, "");
        set_user_text(r, userrec::password, 12, "");
        set_user_text(r, userrec::first_phone, 13, "");
        set_user_text(r, userrec::second_phone, 13, "");
        set_user_text(r, userrec::last_on_date, 6,
                      drop.last_on_date.empty() ? yymmdd_text().view() : drop.last_on_date);
        set_user_text(r, userrec::last_on_time, 5,
                      drop.last_on_time.empty() ? time_text().view() : drop.last_on_time);
        set_user_text(r, userrec::comment_1, 30, "");
        set_user_text(r, userrec::comment_2, 30, "");
        set_user_text(r, userrec::expiry_date, 6, "000000");
        r.bytes[userrec::page_length] = uint8_t(default_page_length);
    }
    set_user_text(r, 0, name_width, name);
    if (drop_has_user_details(drop)) {
        uint8_t security = uint8_t(drop.security > 255 ? 255 : drop.security);
        r.bytes[userrec::security] = security;
        r.bytes[userrec::expired_security] = security;
    }
    if (!drop.city.empty()) set_user_text(r, userrec::city, 24, drop.city);
    if (!drop.home_phone.empty()) set_user_text(r, userrec::first_phone, 13, drop.home_phone);
    if (!drop.work_phone.empty()) set_user_text(r, userrec::second_phone, 13, drop.work_phone);
    if (!drop.comment.empty()) set_user_text(r, userrec::comment_1, 30, drop.comment);
    if (!drop.expiry_date.empty()) set_user_text(r, userrec::expiry_date, 6, drop.expiry_date);
    put_count(r, userrec::times_on, drop.times_on);
    put_count(r, userrec::upload_count, drop.uploads);
    put_count(r, userrec::download_count, drop.downloads);
    if (drop.page_length > 0)
        r.bytes[userrec::page_length] = uint8_t(drop.page_length > 255 ? 255 : drop.page_length);
    if (drop.download_kb >= 0)
        mbf_from_double(drop.download_kb * 1024.0, r.bytes + userrec::download_bytes);
    if (drop.upload_kb >= 0)
        mbf_from_double(drop.upload_kb * 1024.0, r.bytes + userrec::upload_bytes);
    // Each node its own scratch archive, whoever calls on it.
    r.bytes[userrec::scratch_number] = uint8_t(drop.node);
}

int32_t keep_caller_record(std::string_view users_file, const DropFile& drop, std::string_view name,
                           int default_page_length) {
    // The file holds callers' cities and phone numbers: owner only.
    DosHandle h = dos_open_create(users_file, true);
    if (h < 0) return -1;
    if (dos_lock(h, 0, 0) == LockResult::busy || last_lock_result == LockResult::call_ended) {
        dos_close(h);
        return -4;
    }
    int32_t size = dos_seek(h, 0, 2);
    int32_t whole = size < 0 ? 0 : size / record_size;
    int32_t found = 0;
    UserRecord record;
    std::string wanted = name_key(name);
    static uint8_t block[records_per_read * record_size];
    for (int32_t first = 0; first < whole && !found; first += records_per_read) {
        int32_t count = whole - first < records_per_read ? whole - first : records_per_read;
        if (dos_seek(h, first * record_size, 0) < 0) break;
        int32_t got = dos_read(h, block, uint16_t(count * record_size));
        if (got < 0) break;
        for (int32_t i = 0; i < got / record_size; ++i) {
            if (stored_name_is(block + i * record_size, wanted)) {
                found = first + i + 1;
                std::memcpy(record.bytes, block + i * record_size, record_size);
                break;
            }
        }
    }
    int32_t result;
    if (!found && whole >= 65535) {
        result = -3;
    } else {
        // A new caller goes after the last whole record, over a torn tail;
        // one that does not fit leaves the file as long as it was.
        int32_t number = found ? found : whole + 1;
        fill_caller_record(record, drop, name, found == 0, default_page_length);
        bool written = dos_write_in_place(h, (number - 1) * record_size, record.bytes,
                                          record_size) == record_size;
        result = written ? number : -2;
    }
    dos_unlock(h, 0, 0);
    dos_close(h);
    return result;
}
