// host/door_state.cpp - DoorState and start-up: the command line and the
// environment, the host's files or the local defaults, the port, the status
// line, the debug log and the event cut; when a wait for a file lock ends.
#include "host/door_state.h"

#include <cstring>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/serial.h"
#include "host/drop_bridge.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/line.h"
#include "platform/wait.h"
#include "support/dos_file.h"
#include "support/utilities.h"
#include "sysop/attach_console.h"
#include "sysop/node_list.h"
#include "sysop/sysop_keys.h"

// Brings the door from its command line to a state where a call can be served, with the global
// door record as the state that the steps share. The first stage reads the drop file, installs the
// console and fills the record with start-up values. The second stage, open_door, loads the host's
// files or sets local defaults, then opens the port, the status line and the debug log, and ends
// with the event check. Later steps read fields that earlier ones filled, so the order matters
// throughout.
DoorState door;

// Set once open_door has the caller: from then on the time limit counts.
static bool call_started = false;

// Before the line is open, the line the drop file names is looked at.
bool call_is_over() {
    if (door.logged_off || door.logoff_done || line_hangup_signalled || fatal_error_running())
        return true;
    if (port_is_open()) {
        if (!door.local_connect && !line_carrier()) return true;
    } else {
        // At start the line is known before it is opened.
        int16_t com = door.com_port;
        bool remote = door.pcb_sys_read ? !door.local_connect : caller_line_before_start(com);
        if (remote && line_gone_before_open(com)) return true;
    }
    return call_started && time_limit_reached();
}

// The caller sees what the door had to say before a wait for a lock.
static void before_lock_pause() {
    flush_output();
}

// VEXLOCKWAIT: seconds to wait for a file another program holds locked.
static int lock_wait_ms() {
    Text<255> v = env_value("VEXLOCKWAIT");
    strip_trailing(v);
    bool digits = !v.empty() && v.length() <= 4 &&
                  v.view().find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits || long_value_of(v.view()) > 3600) return default_lock_bound_ms;
    return int(long_value_of(v.view())) * 1000;
}

void start_door(int argc, char** argv) {
    call_started = false;
    wait_set_call_ended(call_is_over);
    dos_set_lock_wait(lock_wait_ms(), before_lock_pause);
    prepare_fatal_record();
    // A drop file that names the caller's line decides it before the local
    // console looks at standard I/O.
    prepare_drop_bridge(argc, argv);
    install_console();
    init_door_state(argc, argv);
    door.debug_log_open = false;  // the serial queues are emptied by open_port
}

void init_door_state(int argc, char** argv) {
    // Everything set in door before this point is lost. The drop bridge therefore keeps what it
    // read in its own record and changes door later, from open_door.
    door = DoorState{};
    door.argc = argc;
    door.argv = argv;
    door.program_name = "Quorlex";
    door.runtime_version = "3.0 of 06-02-89";

    std::memset(door.pcb_sys.bytes, ' ', sizeof door.pcb_sys.bytes);
    set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, "-1");
    set_sys_text(door.pcb_sys, pcbsys::port_speed, 5, "19200");
    set_sys_text(door.pcb_sys, pcbsys::connect_speed, 5, "Local");
    std::memset(door.user.bytes, 0, sizeof door.user.bytes);
    door.dat.archive_ext = ".ZIP";
    cmdline.clear();

    door.activity = '0';
    door.credit_settled_at = seconds_now();
    door.logoff_done = false;

    if (argc > 1) door.config_file = argv[1];
    if (argc > 2) {
        door.system_dir = argv[2];
        if (door.system_dir.length() == 3) door.system_dir.cut(2);
    }
    // LOCAL as third argument gives call mode 'L' and, being five characters long, leaves
    // nonstop_param false; set_local_defaults later makes the mode 'K'. A two-character argument
    // such as XG gives mode 'X' and sets nonstop_param.
    if (argc > 3 && argv[3][0] != 0) {
        door.call_mode = argv[3][0];
        door.nonstop_param = std::strlen(argv[3]) == 2 && argv[3][1] == 'G';
    }
    build_host_file_names();
    door.comspec = env_value("COMSPEC");
    Text<255> value = env_value("EXTUSER");
    door.extuser_name = value.empty() ? Text<50>("EXTUSER") : Text<50>(value);
    value = env_value("CONFINFO");
    door.confinfo_name = value.empty() ? Text<50>("CONFINFO") : Text<50>(value);
}

// Runs again from open_drop_bridge once system_dir names the node's work directory, so these names
// must depend on nothing but system_dir and the environment.
void build_host_file_names() {
    door.door_bat_file = make_path(door.system_dir, "$DOOR.BAT");
    door.pcb_sys_file = make_path(door.system_dir, "PCBOARD.SYS");
    Text<255> value = env_value("DSZLOG");
    door.dsz_log_file = value.empty() ? make_path(door.system_dir, "$DOOR.LOG") : Text<50>(value);
}

void install_exit_hooks() {
    ignore_break_signals();
    // SIGHUP and SIGTERM end the call as a lost carrier would, in local mode
    // too (over the handlers that ncurses brought).
    line_install_signal_handlers();
    install_crash_handler();
    set_runtime_error_reporter(report_runtime_fault);
}

void read_driver_options() {
    door.home_dir = Text<255>(current_directory());
    door.use_bios_serial = true;
    door.mirror_locally = true;
    if (door.config_file == "NONE") return;
    HandleText f;
    assign_handle_text(f, door.config_file);
    set_file_name(door.config_file);
    if (text_open_read(f) != 0) cant_open_exit();
    Text<255> line;
    text_read_line(f, line);
    upper_case(line);
    if (!door.local_connect) {
        if (line.first() == 'I' || line.first() == 'H') door.use_bios_serial = false;
        if (line.first() == 'P') door.mirror_locally = false;
    }
    text_close(f);
}

void set_local_defaults() {
    door.call_mode = 'K';
    door.home_dir = Text<255>(current_directory());
    door.connect_text = "Local";
    door.caller_name = "SYSOP";
    door.first_name = "SYSOP";

    PcbSysRecord& r = door.pcb_sys;
    set_sys_text(r, pcbsys::logon_time_text, 5, time_text());
    set_sys_text(r, pcbsys::alarm_flag, 2, "-1");
    set_sys_word(r, pcbsys::user_record_number, 1);
    set_credit_minutes(r, 0);
    set_sys_word(r, pcbsys::logon_minute, minutes_now());
    set_minutes_allowed(r, 120);
    set_sys_word(r, pcbsys::conference_add_minutes, 0);
    set_sys_word(r, pcbsys::extra_minutes, 0);
    r.bytes[pcbsys::conference] = 0;
    r.bytes[pcbsys::graphics_mode] = 'N';
    door.ansi_graphics = false;

    load_pcboard_dat();
    load_caller_record();
    if (door.dat.local_graphics) {
        door.ansi_graphics = true;
        r.bytes[pcbsys::graphics_mode] = 'Y';
    }
}

// Needs the caller's record and the PCBOARD.DAT settings loaded. Scratch number 7 with .ZIP gives
// 7.ZIP, used for both scratch and mail; on a network with node text 3 the debug log is
// DEBUG3.OUT.
void build_work_file_names() {
    Text<8> n = int_text(door.user.bytes[userrec::scratch_number]);
    door.scratch_file = n + door.dat.archive_ext;
    door.mail_file = door.scratch_file;
    door.result_file = make_path("", "$DOOR.RES");
    door.debug_log_file = "DEBUG";
    if (door.dat.network) door.debug_log_file += door.dat.node_text.view();
    door.debug_log_file += ".OUT";
}

void open_door() {
    door.program_name = "Vexlin";
    install_exit_hooks();

    if (door.argc - 1 < 2) {
        dos_out("\r\n");
        dos_out("Usage:   PROGRAM CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
        dos_out("Example: vexlin vexlin.cnf c:\\pcb2 LOCAL\r\n");
        error_exit(" Invalid command parameters");
    }
    door.local_mode = std::strcmp(door.argv[door.argc - 1], "LOCAL") == 0;
    if (drop_bridge_active()) open_drop_bridge();

    if (!door.local_mode) {
        load_pcboard_sys();
        load_pcboard_dat();
        read_driver_options();
        load_caller_record();
    } else {
        set_local_defaults();
    }

    attr_bright();
    open_port();
    check_carrier();
    init_status_line();
    offer_console_attach();
    build_work_file_names();
    if (env_is_on("VEXDEBUG")) open_debug_log();
    cmdline.clear();
    par.clear();
    // A new call starts with no flagged files.
    flagged_files.clear();
    if (door.debug_log_open)
        debug_log_write(date_text() + " " + time_text() + " (" + door.connect_text + ") " +
                        door.caller_name + "\r\n");
    check_event(1);
    call_started = true;
}
