// platform/paths.cpp - DOS names to host paths (drives, backslashes, case,
// devices), errno to the DOS error numbers of the door's messages, and the
// change of the current directory.
#include "platform/paths.h"

#include <dirent.h>
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/files.h"

static bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

static std::string env_or_empty(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

// The last component of a DOS name when it is a device ("NUL", "PRN",
// "LPT1", a trailing colon allowed), as its host path; empty otherwise.
static std::string device_path(std::string_view dos_name) {
    size_t cut = dos_name.find_last_of("\\/:");
    std::string_view last = dos_name;
    if (cut != std::string_view::npos) {
        // "LPT1:" keeps its name; "C:NUL" and "\DEV\NUL" lose their prefix.
        if (cut + 1 == dos_name.size() && dos_name[cut] == ':') {
            last = dos_name.substr(0, cut);
            size_t before = last.find_last_of("\\/:");
            if (before != std::string_view::npos) last = last.substr(before + 1);
        } else {
            last = dos_name.substr(cut + 1);
        }
    }
    if (same_letters(last, "NUL")) return "/dev/null";
    if (same_letters(last, "PRN")) last = "LPT1";
    if (last.size() == 4 && same_letters(last.substr(0, 3), "LPT") && last[3] >= '1' &&
        last[3] <= '9') {
        std::string set = env_or_empty(std::string("VEXLPT") + last[3]);
        if (!set.empty()) return set;
        return std::string("/dev/lp") + char(last[3] - 1);
    }
    return std::string();
}

bool host_is_device(std::string_view dos_name) {
    return !device_path(dos_name).empty();
}

bool host_name_taken(std::string_view dos_name) {
    struct stat st;
    return lstat(host_path(dos_name).c_str(), &st) == 0;
}

static std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The entry of dir that is name, exactly or else the first that matches it
// without regard to case; name itself when there is none.
static std::string find_entry(const std::string& dir, const std::string& name) {
    if (name == "." || name == "..") return name;
    struct stat st;
    if (lstat(join(dir, name).c_str(), &st) == 0) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return name;
    std::string found = name;
    while (struct dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

std::string host_path(std::string_view dos_name) {
    std::string device = device_path(dos_name);
    if (!device.empty()) return device;

    std::string path;  // empty: relative to the working directory
    std::string_view rest = dos_name;
    if (rest.size() >= 2 && rest[1] == ':' &&
        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
        char letter = rest[0] >= 'a' ? char(rest[0] - 'a' + 'A') : rest[0];
        path = env_or_empty(std::string("VEXDRIVE_") + letter);
        if (path.empty()) path.push_back('/');
        rest.remove_prefix(2);
    } else if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
        path = "/";
    }

    bool resolving = true;  // ends at the first component that does not exist
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && rest[j] != '\\' && rest[j] != '/') ++j;
        std::string part(rest.substr(i, j - i));
        if (!part.empty()) {
            path = join(path, resolving ? find_entry(path, part) : part);
            struct stat st;
            if (resolving && lstat(path.c_str(), &st) != 0) resolving = false;
        }
        i = j + 1;
    }
    bool trailing = !rest.empty() && (rest.back() == '\\' || rest.back() == '/');
    if (trailing && !path.empty() && path.back() != '/') path += '/';
    if (path.empty()) path.push_back('.');
    return path;
}

int dos_error_from_errno(int err, std::string_view host_path_tried) {
    switch (err) {
        case 0:
            return 0;
        case ENOENT: {
            std::string p(host_path_tried);
            while (p.size() > 1 && p.back() == '/') p.pop_back();
            size_t slash = p.find_last_of('/');
            if (slash == std::string::npos) return 2;
            std::string dir = slash == 0 ? "/" : p.substr(0, slash);
            struct stat st;
            if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 3;
            return 2;
        }
        case ENOTDIR:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 5;
        default:
            // Past every DOS error number, so that EIO (5) is never taken for
            // "access denied" (5): EIO shows as 1005.
            return errno_error_base + err;
    }
}

std::string dos_error_reason(int dos_error) {
    switch (dos_error) {
        case 2:
            return "file not found";
        case 3:
            return "dir not found";
        case 4:
            return "too many open files";
        case 5:
            return "access denied";
        default:
            return std::to_string(dos_error);
    }
}

int host_chdir(const std::string& dir) {
    if (chdir(dir.c_str()) == 0) return 0;
    return errno == ENOENT ? 3 : dos_error_from_errno(errno, dir);
}

bool host_may(const std::string& host_path, bool read, bool write, bool execute) {
    int mode = (read ? R_OK : 0) | (write ? W_OK : 0) | (execute ? X_OK : 0);
    return access(host_path.c_str(), mode == 0 ? F_OK : mode) == 0;
}

bool host_same_entry(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int host_mode_bits(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

std::string host_find_program(std::string_view name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return path_kind(path) == PathKind::regular && host_may(path, false, false, true) ? path
                                                                                          : "";
    }
    std::string dirs = env_or_empty("PATH");
    if (dirs.empty()) dirs = "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t colon = dirs.find(':', at);
        if (colon == std::string::npos) colon = dirs.size();
        std::string dir = dirs.substr(at, colon - at);
        std::string path = join(dir.empty() ? "." : dir, std::string(name));
        if (path_kind(path) == PathKind::regular && host_may(path, false, false, true)) return path;
        at = colon + 1;
    }
    return "";
}

std::string host_current_directory() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string host_program_directory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}
