// host/door_users.h - the USERS file the door keeps itself under a host that
// keeps none: one 400-byte record per caller, found by name, appended for a
// new caller under the file's lock, the fields the door uses filled from the
// drop file at every call.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/drop_files.h"
#include "host/user_record.h"

// The name as records are matched on it: the 25 characters of the record's
// name field, trailing blanks gone, letters in upper case.
bool same_caller_name(std::string_view a, std::string_view b);
// What the drop file says of the caller, into the record. A new record also
// gets its first dates, an empty password and the default page length.
void fill_caller_record(UserRecord& r, const DropFile& drop, std::string_view name, bool new_record,
                        int default_page_length);
// The caller's record number (from 1) in the door-kept USERS file, made when
// missing. Negative when the file cannot be used: -1 not opened, -2 not
// written (the file as it was), -3 full (65535 records), -4 locked
// elsewhere past the bound (or the call ended while waiting).
int32_t keep_caller_record(std::string_view users_file, const DropFile& drop, std::string_view name,
                           int default_page_length);
