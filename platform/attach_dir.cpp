// platform/attach_dir.cpp - the run directory of the doors' consoles: chosen
// by the settings, made when missing, checked, and the socket names in it.
#include "platform/attach_dir.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

// A directory the door picked itself must be its own, not a link, and
// closed to everyone else: under /tmp anyone may have made the name first.
static bool ours_alone(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string attach_run_dir(bool create) {
    const char* set = std::getenv("VEXRUNDIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir;
    if (set && *set) {
        dir = set;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return !create || make_dirs(dir) ? dir : "";
    }
    if (runtime && *runtime)
        dir = std::string(runtime) + "/corvane";
    else if (geteuid() == 0)
        dir = "/run/corvane";
    else
        dir = "/tmp/corvane-" + std::to_string(geteuid());
    if (create) mkdir(dir.c_str(), 0700);
    return ours_alone(dir) ? dir : "";
}

std::string attach_socket_path(const std::string& dir, int node) {
    return dir + "/" + std::to_string(node) + ".sock";
}

bool attach_socket_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}
