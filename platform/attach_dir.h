// platform/attach_dir.h - the run directory in which running doors offer
// their consoles, and the names of the sockets in it.
#pragma once

#include <string>

// VEXRUNDIR (made 0700 with its parents when missing), else a directory
// that must be ours alone (0700, not a link): $XDG_RUNTIME_DIR/corvane, else
// /run/corvane for root, else /tmp/corvane-<uid>, made when create is set.
// "" when there is none to be had.
std::string attach_run_dir(bool create);
std::string attach_socket_path(const std::string& dir, int node);  // dir/N.sock

struct sockaddr_un;
// The socket's address; false when the path does not fit.
bool attach_socket_address(const std::string& path, sockaddr_un& addr);
