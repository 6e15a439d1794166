// platform/attach_dir.cpp - the run directory of the doors' consoles: chosen
// by the settings, made when missing, trusted only when no one else can put
// a socket in it; the store's id and the names of sockets and markers.
#include "platform/attach_dir.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* attach_refusal_text(AttachRefusal why) {
    switch (why) {
        case AttachRefusal::none:
            return "offered";
        case AttachRefusal::no_run_dir:
            return "no run directory";
        case AttachRefusal::not_a_directory:
            return "run directory not a directory";
        case AttachRefusal::not_own:
            return "run directory not the door user's";
        case AttachRefusal::open_to_others:
            return "run directory open to others";
        case AttachRefusal::name_too_long:
            return "socket name too long";
        case AttachRefusal::socket_in_use:
            return "socket in use by another process";
        case AttachRefusal::not_a_socket:
            return "a file has the socket's name";
        case AttachRefusal::cannot_listen:
            return "no socket to be had";
    }
    return "";
}

// ---- the run directory ---------------------------------------------------------

static bool make_dirs(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static std::string real_path(const std::string& path) {
    char real[PATH_MAX];
    return !path.empty() && realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// Whether someone other than root, the user and the directory's owner can
// move the directory away and put another in its place: a directory above
// it that belongs to them, or that they may write to without the sticky bit.
static bool above_open_to_others(const std::string& real, uid_t me, uid_t owner) {
    std::string above = real;
    while (above.size() > 1) {
        size_t slash = above.rfind('/');
        above = slash == 0 ? "/" : above.substr(0, slash);
        struct stat st;
        if (stat(above.c_str(), &st) != 0) return true;
        if (st.st_uid != 0 && st.st_uid != me && st.st_uid != owner) return true;
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) return true;
    }
    return false;
}

AttachRunDir attach_run_dir(AttachSide side) {
    const char* set = std::getenv("VEXRUNDIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    uid_t me = geteuid();
    bool chosen = set && *set;
    AttachRunDir dir;
    if (chosen) {
        dir.path = set;
        while (dir.path.size() > 1 && dir.path.back() == '/') dir.path.pop_back();
        if (side == AttachSide::door) make_dirs(dir.path);
    } else {
        if (runtime && *runtime)
            dir.path = std::string(runtime) + "/corvane";
        else if (me == 0)
            dir.path = "/run/corvane";
        else
            dir.path = "/tmp/corvane-" + std::to_string(me);
        if (side == AttachSide::door) mkdir(dir.path.c_str(), 0700);
    }
    struct stat st;
    if (lstat(dir.path.c_str(), &st) != 0) {
        dir.refusal = AttachRefusal::no_run_dir;
        return dir;
    }
    // Under /tmp anyone may have made the name first, as a link too.
    if (!chosen && !S_ISDIR(st.st_mode)) {
        dir.refusal = AttachRefusal::not_a_directory;
        return dir;
    }
    std::string real = real_path(dir.path);
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        dir.refusal = AttachRefusal::not_a_directory;
        return dir;
    }
    dir.path = real;
    dir.owner = st.st_uid;
    bool owner_ok = st.st_uid == me || st.st_uid == 0 || (side == AttachSide::sysop && me == 0);
    if (!owner_ok)
        dir.refusal = AttachRefusal::not_own;
    else if ((st.st_mode & 022) != 0 || (!chosen && (st.st_mode & 077) != 0) ||
             above_open_to_others(real, me, st.st_uid))
        dir.refusal = AttachRefusal::open_to_others;
    return dir;
}

// ---- the names in it -------------------------------------------------------------

constexpr size_t max_label = 16;
constexpr const char* socket_suffix = ".sock";
constexpr const char* marker_suffix = ".noconsole";

static bool same_letters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
           });
}

std::string attach_store_id(const std::string& config_path, const std::string& bbs_dir) {
    std::string config = real_path(config_path), bbs = real_path(bbs_dir);
    if (config.empty()) config = config_path;
    if (bbs.empty()) bbs = bbs_dir;
    // The label: the file's name without its extension, or for the usual
    // name the directory's.
    std::string name = config, folder;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        folder = name.substr(0, slash);
        name = name.substr(slash + 1);
        folder = folder.substr(folder.rfind('/') + 1);
    }
    name = name.substr(0, name.rfind('.'));
    if (name.empty() || same_letters(name, "CORVSTR")) name = folder;
    std::string label;
    for (char c : name) {
        if (label.size() == max_label) break;
        label += std::isalnum(uint8_t(c)) || c == '-' || c == '_' ? c : '_';
    }
    if (label.empty()) label = "store";
    // FNV-1a over both paths.
    uint32_t hash = 2166136261u;
    for (char c : config + '\0' + bbs) {
        hash ^= uint8_t(c);
        hash *= 16777619u;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", hash);
    return label + "." + digits;
}

std::string attach_socket_path(const std::string& dir, const std::string& store, int node) {
    return dir + "/" + store + "." + std::to_string(node) + socket_suffix;
}

std::string attach_marker_path(const std::string& dir, const std::string& store, int node) {
    return dir + "/" + store + "." + std::to_string(node) + marker_suffix;
}

static bool ends_with(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// STORE.N with STORE a label, a dot and 8 hex digits; false for any other name.
static bool read_name(const std::string& name, std::string& store, int& node) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string digits = name.substr(dot + 1);
    store = name.substr(0, dot);
    size_t hash_dot = store.rfind('.');
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos ||
        hash_dot == std::string::npos || hash_dot == 0 || store.size() - hash_dot != 9 ||
        store.find_first_not_of("0123456789abcdef", hash_dot + 1) != std::string::npos)
        return false;
    node = std::atoi(digits.c_str());
    return true;
}

std::vector<AttachEntry> attach_dir_entries(const std::string& dir) {
    std::vector<AttachEntry> found;
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        AttachEntry entry;
        entry.marker = ends_with(name, marker_suffix);
        if (!entry.marker && !ends_with(name, socket_suffix)) continue;
        size_t suffix = std::strlen(entry.marker ? marker_suffix : socket_suffix);
        if (!read_name(name.substr(0, name.size() - suffix), entry.store, entry.node)) continue;
        entry.path = dir + "/" + e->d_name;
        found.push_back(entry);
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const AttachEntry& a, const AttachEntry& b) {
        if (a.store != b.store) return a.store < b.store;
        if (a.node != b.node) return a.node < b.node;
        return a.marker < b.marker;
    });
    return found;
}

bool attach_store_named(const std::string& store, const std::string& name) {
    size_t dot = store.rfind('.');
    if (name.empty() || dot == std::string::npos) return false;
    return store == name || same_letters(store.substr(0, dot), name) ||
           same_letters(store.substr(dot + 1), name);
}

bool attach_socket_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}
