// host/door_exit.h - the only orderly way out: the write-back of the host's
// files, and the BBS's logoff work when the door ended the call itself.
#pragma once

#include <string_view>

[[noreturn]] void close_door(bool show_banner);
void logoff_accounting();
void update_last_on_date();
// Names up to 65 characters. EVENT.SYS becomes EVENT.BAT by rename, or by
// copy when EVENT.BAT exists; the source goes only once the copy is whole.
void hand_over_event(std::string_view source, std::string_view destination);
// False when the copy is not whole; a part copy is deleted, and a full disk
// is also logged and shown.
bool copy_whole_file(std::string_view source, std::string_view destination);
