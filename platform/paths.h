// platform/paths.h - DOS names to host paths, and errno to DOS error numbers;
// the current directory.
// Nothing else in the door builds a host path.
#pragma once

#include <string>
#include <string_view>

// What this process may do with a host path, for the store checker, which
// looks and never opens for writing (what lies there: path_kind in
// platform/files.h). access(2) for the real user: read, write, execute (or
// search) as asked.
bool host_may(const std::string& host_path, bool read, bool write, bool execute);
// Whether two paths name the same file or directory.
bool host_same_entry(const std::string& a, const std::string& b);
// The permission bits (0777 of the mode), -1 when there is nothing there.
int host_mode_bits(const std::string& host_path);
// A program found through PATH as a shell finds it; empty when none.
std::string host_find_program(std::string_view name);
// The current directory, and the directory of the running program ("" when
// unknown).
std::string host_current_directory();
std::string host_program_directory();

// X: prefix through VEXDRIVE_X (else dropped), \ to /, every component looked
// up without regard to case (the last one too, also for a file being
// created), NUL, PRN and LPTn as devices.
std::string host_path(std::string_view dos_name);
// Whether the name is one of the DOS devices (NUL, PRN, LPT1 to LPT9).
bool host_is_device(std::string_view dos_name);
// Whether anything stands at the name: a file, a directory, a link (also
// one that leads nowhere), a device.
bool host_name_taken(std::string_view dos_name);

// ENOENT 2 (3 when a directory of the path is missing), ENOTDIR 3,
// EMFILE/ENFILE 4, EACCES/EPERM/EROFS/EISDIR 5; any other errno is
// errno_error_base plus its number (EIO 1005), clear of the DOS numbers.
constexpr int errno_error_base = 1000;
int dos_error_from_errno(int err, std::string_view host_path_tried);
// The current directory becomes dir (a host path): 0, else its DOS error
// (3 when it is missing, as DOS's change of directory says).
int host_chdir(const std::string& dir);
// "file not found", "dir not found", "too many open files", "access denied",
// else the number in decimal.
std::string dos_error_reason(int dos_error);
