// platform/desk_io.h - what corvane-orders needs of the system: an order file
// read whole under the door's record lock, rewritten whole under it and
// renamed over, small files made anew and renamed into place with the mode
// asked for, private directories, the sysop's own settings directory, and a
// passphrase read from the terminal without echo.
#pragma once

#include <string>
#include <string_view>

// An open file under the fcntl record lock that the door takes for its
// appends (the whole file): shared to read it, exclusive to rewrite it.
struct LockedFile {
    int fd = -1;
    std::string path;
};
enum class LockedOpen { open, missing, busy, failed };
// Waits at most wait_ms for the lock. After the lock it looks again: a file
// that another program renamed over meanwhile is opened anew. error says
// what went wrong.
LockedOpen open_locked(const std::string& path, bool exclusive, int wait_ms, LockedFile& f,
                       std::string& error);
bool read_locked(const LockedFile& f, std::string& bytes, std::string& error);
// Writes bytes to a new file beside f's path (with f's owner and mode),
// syncs it and renames it over f's path, all while f's lock is held.
bool replace_locked(const LockedFile& f, std::string_view bytes, std::string& error);
void close_locked(LockedFile& f);  // lets go of the lock too

// A new file beside path holding bytes (mode as given), synced and renamed
// to path; when must_be_new, refused if path is there already.
bool write_file_whole(const std::string& path, std::string_view bytes, int mode, bool must_be_new,
                      std::string& error);
// A file of at most limit bytes. missing: there is nothing at path.
bool read_small_file(const std::string& path, size_t limit, std::string& bytes, bool& missing,
                     std::string& error);
// The permission bits of a file, -1 when it cannot be looked at.
int file_mode_bits(const std::string& path);
// Makes the directory and those above it; those it makes are the owner's
// alone (0700).
bool make_private_directory(const std::string& path, std::string& error);
// $XDG_CONFIG_HOME/corvane, else $HOME/.config/corvane (the account's home
// when HOME is not set).
std::string sysop_settings_directory();
// The directory of a file's path ("." for a bare name).
std::string directory_of(const std::string& path);

// The first line of the terminal's answer after prompt, echo off; false
// when the program has no terminal.
bool read_terminal_secret(std::string_view prompt, std::string& answer);
// The first line of descriptor 0 (at most limit bytes).
bool read_standard_input_line(size_t limit, std::string& line);
