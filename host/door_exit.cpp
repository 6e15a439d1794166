// host/door_exit.cpp - the only orderly way out: the write-back of the host's
// files, and the BBS's logoff work (closing words, caller log, event hand-over)
// when the door ended the call itself.
#include "host/door_exit.h"

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "callerio/serial.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "host/time_limits.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "support/dos_file.h"
#include "support/utilities.h"
#include "sysop/sysop_keys.h"

static constexpr const char* runtime_banner_name = "Vexlin door runtime ";
static constexpr uint16_t copy_buffer_size = 61440;

static const char* const separator_line =
    "**************************************************************";  // 62

[[noreturn]] void close_door(bool show_banner) {
    // From here on a caller who stopped reading holds the door 10 s at most.
    begin_way_out();
    if (show_banner) {
        displn(color_gray());
        displn(runtime_banner_name + door.runtime_version);
        displn(color_white());
    }
    if (!door.local_mode) {
        if (!door.logged_off) {
            if (show_banner) displn("Returning to system.  Please wait...");
        } else {
            logoff_accounting();
            hang_up();
            if (door.event_ran || door.dat.offhook_after_logoff) take_off_hook();
        }
    }
    save_caller_record();
    if (door.local_mode)
        remove_status_line();
    else if (door.logged_off)
        save_pcboard_sys_logged_off();
    else
        save_pcboard_sys();
    close_port();
    door.use_bios_serial = true;
    close_debug_log();
    process_exit(0);
}

// A system_dir of 50 characters still names the whole event file.
static Text<65> system_file(std::string_view name) {
    Text<65> path(door.system_dir.view());
    if (!path.empty() && path.last() != '\\') path += '\\';
    path += name;
    return path;
}

void logoff_accounting() {
    bool quick = cmdline.first() == 'Q';
    update_last_on_date();
    set_user_text(door.user, userrec::last_on_time, 5,
                  sys_text(door.pcb_sys, pcbsys::logon_time_text, 5).view());

    int start = logon_minute(door.pcb_sys);
    int now = minutes_now();
    int used = now - start;
    if (now < start) {
        start = 0;
        used += 1440;
    }
    int16_t today = user_word(door.user, userrec::minutes_today);
    set_user_word(door.user, userrec::minutes_today,
                  int16_t(today + (now - start) - credit_minutes(door.pcb_sys)));

    line_counter = -10000;
    if (!quick) {
        // A display stops at once for a caller who is logged off; the closing
        // screen is meant for that caller, so the flag is lifted around it.
        // The carrier watch is over by now: a line already gone must not be
        // found lost a second time while the screen goes out.
        bool was_logged_off = door.logged_off;
        par = door.dat.closing_screen;
        door.logoff_done = true;
        door.logged_off = false;
        time_limit_held = true;
        display_plain_file(par);
        time_limit_held = false;
        door.logged_off = door.logged_off || was_logged_off;
    }
    newline();
    make_log_entry("Minutes Used: " + int_text(int16_t(used)), true);
    newline();
    disp_green("Thanks for calling, " + door.first_name);
    displn("!");
    color_default();

    Text<255> line = date_text() + " (" + time_text() + ") ";
    if (door.dat.network) line += "(" + door.dat.node_text + ")";
    line += " " + door.caller_name;
    line += door.call_mode == 'G' ? " Off Automatically" : " Off Abnormally";
    write_log_line(line);
    write_log_line(separator_line);

    if (check_event(0)) {
        make_log_entry("Scheduled Event ran at " + time_text(), false);
        write_log_line(separator_line);
        hand_over_event(system_file("EVENT.SYS"), system_file("EVENT.BAT"));
        door.event_ran = true;
    }
    if (door.dat.exit_after_call && sysop_flag(door.pcb_sys) == ' ')
        set_sysop_flag(door.pcb_sys, 'X');
    door.logoff_done = true;
}

void update_last_on_date() {
    Text<6> today = yymmdd_text();
    if (user_text(door.user, userrec::last_on_date, 6) == today.view()) return;
    set_user_text(door.user, userrec::last_on_date, 6, today.view());
    set_user_word(door.user, userrec::minutes_today, 0);
}

// A DOS rename: it fails when the destination exists, and never replaces it.
static bool rename_no_replace(std::string_view source, std::string_view destination) {
    return path_rename_no_replace(host_path(source), host_path(destination)) == 0;
}

void hand_over_event(std::string_view source, std::string_view destination) {
    Text<65> from(source);
    Text<65> to(destination);
    if (rename_no_replace(from, to)) {
        // Writing the first byte back gives the file the present date and time.
        DosHandle h = dos_open(to, 2);
        if (h < 0) return;
        uint8_t first = 0;
        int32_t got = dos_read(h, &first, 1);
        if (got > 0 && dos_seek(h, 0, 0) == 0) dos_write(h, &first, uint16_t(got));
        dos_close(h);
        return;
    }
    if (copy_whole_file(from, to)) dos_delete(from);
}

bool copy_whole_file(std::string_view source, std::string_view destination) {
    Text<65> from(source);
    Text<65> to(destination);
    DosHandle in = dos_open(from, 0);
    if (in < 0) return false;
    DosHandle out = dos_create(to);
    if (out < 0) {
        dos_close(in);
        return false;
    }
    uint8_t* buffer = nullptr;
    dos_getmem(buffer, copy_buffer_size);
    int32_t got = 0;
    int32_t wrote = 0;
    do {
        got = dos_read(in, buffer, copy_buffer_size);
        if (got < 0) break;
        wrote = dos_write(out, buffer, uint16_t(got));
    } while (wrote == copy_buffer_size);
    dos_freemem(buffer);
    dos_close(in);
    dos_close(out);
    if (got < 0) {
        // A source that cannot be read whole leaves no half copy behind.
        dos_delete(to);
        return false;
    }
    if (wrote < got) {
        dos_delete(to);
        make_log_entry("Sorry, no disk space for " + to, true);
        return false;
    }
    return true;
}
