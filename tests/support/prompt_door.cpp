// tests/support/prompt_door.cpp - a local door on the fake clock at a prompt,
// and the debug-log capture of what the caller is shown.
#include "tests/support/prompt_door.h"

#include <unistd.h>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/clock.h"
#include "platform/wait.h"
#include "sysop/chat.h"
#include "sysop/node_list.h"
#include "sysop/sysop_keys.h"

static const LocalTime start_time = {2026, 3, 5, 10, 0, 0, 0};

void reset_prompt_door() {
    // The old file is closed while its flag still tells that it is open; a test that left it bound
    // would otherwise leak it into the next.
    if (input_file_active) text_close(input_file);
    input_file_active = false;
    chat_active = false;
    clock_use_fake(start_time);
    // Everything in the door goes back to its defaults first, so the settings below must come
    // after this line.
    door = DoorState{};
    door.local_connect = true;
    door.local_mode = true;
    door.call_mode = '-';
    door.activity = '0';
    // The record is blanked as a whole before its fields are written; the other way round would
    // wipe them.
    for (auto& b : door.pcb_sys.bytes) b = ' ';
    set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, " 0");
    set_sys_text(door.pcb_sys, pcbsys::alarm_flag, 2, " 0");
    set_sys_text(door.pcb_sys, pcbsys::printer_flag, 2, " 0");
    // Minutes since midnight, 600, to agree with the 10:00 of start_time; credit_settled_at holds
    // the same moment in seconds, 36000. Change the three together.
    set_sys_word(door.pcb_sys, pcbsys::logon_minute, 10 * 60);
    set_sys_word(door.pcb_sys, pcbsys::extra_minutes, 0);
    set_sys_word(door.pcb_sys, pcbsys::conference_add_minutes, 0);
    set_sys_word(door.pcb_sys, pcbsys::credit_minutes, 0);
    door.credit_settled_at = 10 * 3600;
    set_minutes_allowed(door.pcb_sys, 60);
    door.user.bytes[userrec::page_length] = 23;
    printer_echo = false;
    status_line_shown = false;
    console_clear_keys();
    type_ahead.clear();
    line_counter = 1;
    last_colour = "none";
    cmdline.clear();
    par.clear();
    parn = 0;
    key_from_caller = false;
    flagged_files.clear();
    last_warned_minutes = 99;
}

// The allowance counts from logon, so the time already used is added: with 900 seconds gone and 5
// minutes wanted it becomes 20. A begun minute is not counted as used.
void set_minutes_left(int minutes) {
    int used = fake_seconds_elapsed() / 60;
    set_minutes_allowed(door.pcb_sys, int16_t(minutes + used));
}

// At 10:02:05 this gives 36125 - 36000 = 125. Only the time of day is compared, so the result
// holds until the fake clock passes midnight.
int fake_seconds_elapsed() {
    LocalTime t = clock_now();
    return (t.hour * 3600 + t.minute * 60 + t.second) - 10 * 3600;
}

ShownText::ShownText() {
    door.debug_log_file = dir.file("debug.log");
    open_debug_log();
    door.debug_log_open = true;
    open = true;
}

ShownText::~ShownText() {
    // text() may have closed the log already; the flag prevents a second close.
    if (open) close_debug_log();
    door.debug_log_open = false;
}

// The log is closed before it is read, which also ends the capture: text shown later is not
// recorded, and a second call reads the same file again.
std::string ShownText::text() {
    if (open) close_debug_log();
    open = false;
    door.debug_log_open = false;
    return read_file(dir.file("debug.log"));
}

void feed_input_file(const ScratchDir& dir, const std::string& keys) {
    std::string path = dir.file("keys.txt");
    write_file(path, keys);
    assign_handle_text(input_file, path);
    // The file counts as active only if the open gave 0. The next reset_prompt_door closes it.
    input_file_active = text_open_read(input_file) == 0;
}

// Matches don't overlap: "aa" occurs once in "aaa", as the search resumes after the match. The
// text looked for must not be empty, or the search would stay in place.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}

// The wait hook is a plain function without an argument, so it finds its script through this
// pointer. One script can run at a time; a second would take over the hook.
static KeyScript* running_script = nullptr;

KeyScript::KeyScript() {
    running_script = this;
    wait_set_before_block(feed);
}

KeyScript::~KeyScript() {
    wait_set_before_block(nullptr);
    running_script = nullptr;
    if (caller_fd >= 0) close(caller_fd);
}

// Split into one step per character, so that the door has to come back and block before it gets
// the next.
KeyScript& KeyScript::keys(const std::string& typed) {
    for (char c : typed) steps_.push_back({'k', std::string(1, c), 0});
    return *this;
}

KeyScript& KeyScript::key(uint8_t ascii, uint8_t scan) {
    steps_.push_back({'k', std::string(1, char(ascii)), scan});
    return *this;
}

KeyScript& KeyScript::caller(const std::string& typed) {
    for (char c : typed) steps_.push_back({'c', std::string(1, c), 0});
    return *this;
}

KeyScript& KeyScript::hang_up() {
    steps_.push_back({'h', "", 0});
    return *this;
}

bool KeyScript::ran_out() const {
    return ran_out_;
}

// Runs one step each time the door is about to block. Past the last step it logs the caller off on
// every further call, so a wait begun later ends too.
void KeyScript::feed() {
    KeyScript* s = running_script;
    if (!s) return;
    if (s->next_ == s->steps_.size()) {
        s->ran_out_ = true;
        door.logged_off = true;
        return;
    }
    const Step& step = s->steps_[s->next_++];
    switch (step.source) {
        case 'k':
            console_push_key(uint8_t(step.bytes[0]), step.scan);
            break;
        case 'c':
            // A byte that could not be delivered also counts as having run out, so ran_out() tells
            // the test of it.
            if (write(s->caller_fd, step.bytes.data(), step.bytes.size()) != 1) s->ran_out_ = true;
            break;
        default:
            close(s->caller_fd);
            // Marks the end as closed, so the destructor doesn't close it again.
            s->caller_fd = -1;
            break;
    }
}
