// platform/attach_dir.h - the run directory in which running doors offer
// their consoles: which one, whether it can be trusted, and the names in it.
// Each door's socket is named by its store and its node (STORE.N.sock), so
// that doors of different stores or BBSes never want the same name; a door
// that offers no console leaves a marker (STORE.N.noconsole) that it holds
// locked while it runs, with the reason in it.
#pragma once

#include <string>
#include <vector>

// Why a door offers no console there, or why a run directory is not to be
// trusted.
enum class AttachRefusal {
    none,
    no_run_dir,       // missing and not to be made
    not_a_directory,  // a file, or a link where the door picked the name itself
    not_own,          // it belongs to another user
    open_to_others,   // another user may write to it, or to a directory above it
    name_too_long,    // the socket's path does not fit a socket address
    socket_in_use,    // a live socket of another process has the name
    not_a_socket,     // something else has the name
    cannot_listen,    // no socket to be had there
};
// A few words for the sysop and the caller log (at most 38 characters).
const char* attach_refusal_text(AttachRefusal why);

struct AttachRunDir {
    std::string path;  // the real path when it exists
    AttachRefusal refusal = AttachRefusal::none;
    unsigned owner = 0;  // its owner's uid, when it exists
};
enum class AttachSide { door, sysop };
// VEXRUNDIR, else $XDG_RUNTIME_DIR/corvane, else /run/corvane for root, else
// /tmp/corvane-<uid>. The door's side makes it when missing (0700, VEXRUNDIR
// with its parents). It is used only when it belongs to the user or to root
// (on the sysop's side run as root, to anyone: the doors' user), when no one
// else can write to it nor to a directory above it (a sticky one aside,
// where only an entry's owner may move it), and when a directory the door
// picked itself is no link and closed to others.
AttachRunDir attach_run_dir(AttachSide side);

// The store a door belongs to, as it stands in the names: a label (the
// configuration file's name, or its directory's when that is CORVSTR.CNF,
// at most 16 letters, digits, '-' and '_'), a dot and 8 hex digits of the
// real paths of the configuration file and of the BBS's directory ("" when
// the store keeps its own).
std::string attach_store_id(const std::string& config_path, const std::string& bbs_dir);
std::string attach_socket_path(const std::string& dir, const std::string& store, int node);
std::string attach_marker_path(const std::string& dir, const std::string& store, int node);

// The sockets and markers in a run directory, by store and node.
struct AttachEntry {
    std::string path;
    std::string store;
    int node = 0;
    bool marker = false;
};
std::vector<AttachEntry> attach_dir_entries(const std::string& dir);
// Whether a name for the store (its whole id, its label in any case, or its
// hex digits) names store.
bool attach_store_named(const std::string& store, const std::string& name);

struct sockaddr_un;
// The socket's address; false when the path does not fit.
bool attach_socket_address(const std::string& path, sockaddr_un& addr);
