// host/drop_bridge.h - hosts that write DOOR32.SYS or DOOR.SYS, or a
// PCBOARD.SYS without PCBoard's other files: the second argument names the
// drop file, and the door builds the PCBoard files it reads in a work
// directory of the node's own and keeps the USERS file itself. Nothing is
// ever written to the drop file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/drop_files.h"
#include "host/host_settings.h"

// Before the local console starts: a second argument whose file name is
// DOOR32.SYS, DOOR.SYS or PCBOARD.SYS (any case) is read, and the caller's
// line it names becomes VEXCOM1 unless that (or VEXCOM2 for COM2) is set.
void prepare_drop_bridge(int argc, char** argv);
bool drop_bridge_active();
// For a fatal error before PCBOARD.SYS is read: the caller's line that the
// drop file names (its line, or the setting for it), else the one VEXCOM1
// or VEXCOM2 names; false in local mode or with no line named.
bool caller_line_before_start(int16_t& com_port);
// From open_door, before the host's files are read. A drop file the door
// cannot run on ends it with 99 before anything is written; otherwise the
// work directory gets PCBOARD.DAT (and, from DOOR32.SYS or DOOR.SYS,
// PCBOARD.SYS), the door-kept USERS file the caller's record, and
// system_dir becomes the work directory.
void open_drop_bridge();
// The DOOR32.SYS or DOOR.SYS read, for parts of the door that take more from
// it (the caller's terminal); nullptr for any other start.
const DropFile* bridged_drop_file();

// The settings a drop-file start runs on: CORVHOST.CNF beside the
// configuration file over the door's defaults (USERS and CALLER beside it,
// the drop file's sysop name when it gives one). Each line of the file that
// cannot be taken gives one warning ("line 3: ..."); a missing file none.
HostSettings bridge_settings(const DropFile& drop, std::vector<std::string>& warnings);
// The work directory of a node as the door names it, and the longest name it
// may have (PCBOARD.SYS joined to it is held in 50).
std::string bridge_node_directory(const HostSettings& settings, int node);
constexpr size_t work_directory_limit = 38;
