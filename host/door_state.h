// host/door_state.h - DoorState, the one record of the running door: command
// line and environment, connection and caller, call state, work-file names
// and the host records; start-up from the command line to a ready door.
#pragma once

#include <cstdint>

#include "host/pcboard_dat.h"
#include "host/pcboard_sys.h"
#include "host/user_record.h"
#include "support/text.h"

// One entry of the activity table: only rate is read; every rate is 1.0.
struct ActivityEntry {
    uint16_t counter = 0;
    double rate = 1.0;
    double factor = 1.0;
};
constexpr int activity_count = 44;  // codes '0' to '['

struct DoorState {
    // Command line and environment
    int argc = 0;
    char** argv = nullptr;
    Text<50> config_file;
    Text<50> system_dir;
    char call_mode = '-';
    bool nonstop_param = false;
    bool local_mode = false;
    Text<50> door_bat_file;
    Text<50> pcb_sys_file;
    Text<50> dsz_log_file;
    Text<255> comspec;  // these two are host paths, longer than DOS ones
    Text<50> extuser_name;
    Text<50> confinfo_name;
    Text<255> home_dir;
    Text<20> program_name;
    Text<15> runtime_version;

    // Connection and caller
    PcbSysRecord pcb_sys;
    UserRecord user;
    PcbDatSettings dat;
    bool local_connect = true;
    bool use_bios_serial = true;
    bool mirror_locally = true;
    int16_t com_port = 0;
    bool seven_bit = false;
    bool transmit_ignores_cts = false;
    Text<8> connect_text;
    uint16_t chars_per_second = 0;
    Text<30> caller_name;
    Text<20> first_name;
    Text<4> language;
    bool ansi_graphics = false;
    int16_t security_level = 0;
    bool pcb_sys_read = false;  // PCBOARD.SYS has been read: the connection is known

    // Call state
    bool logged_off = false;
    bool logoff_done = false;
    bool event_ran = false;
    char activity = '0';
    ActivityEntry activity_table[activity_count];
    ActivityEntry current_activity;
    int32_t credit_settled_at = 0;
    bool event_message_shown = false;
    bool debug_log_open = false;
    Text<50> scratch_file;
    Text<50> mail_file;
    Text<50> result_file;
    Text<50> debug_log_file;
    Text<255> caller_log_file;
    // The caller's record in a USERS file that the door keeps itself, when
    // that is not PCBOARD.SYS's record number; 0 when it is.
    uint16_t kept_record_number = 0;
};

extern DoorState door;  // the running door: caller, call state, host records

// Start routines in program order, then open_door from the main flow.
void start_door(int argc, char** argv);  // console, support, init_door_state, queues
// The one rule for every wait of the door (file locks, the line's way out):
// the caller gone or logged off, a signal to end, the caller's time up, or
// the door already on its way out.
bool call_is_over();
void init_door_state(int argc, char** argv);
void open_door();
void install_exit_hooks();
void read_driver_options();
void set_local_defaults();
void build_work_file_names();
// $DOOR.BAT, PCBOARD.SYS and the default $DOOR.LOG in system_dir.
void build_host_file_names();
