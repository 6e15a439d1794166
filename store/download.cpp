// store/download.cpp - choice 3 of the product menu: the protocol question,
// ORDER.FRM with the department's descriptions, the archive made by PKZIP
// and sent by DSZ from tools_dir, the error reports and the clean-up.
#include "store/download.h"

#include "callerio/console.h"
#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/program.h"
#include "store/store.h"
#include "support/dos_file.h"
#include "support/utilities.h"

namespace {

struct Protocol {
    const char* key;  // the caller's answer, upper-cased
    const char* menu_text;
    const char* tail_text;  // added to DSZ's tail
    Text<20> (*colour)();
};

const Protocol protocols[] = {
    {"C", " - Xmodem(CRC)", " sx -k ", color_red},
    {"X", " - Xmodem-1K", " pB4096 sx  ", color_red},
    {"Y", " - Ymodem", " sb -k ", color_red},
    {"Z", " - Zmodem", " handshake both pB4096 z sz ", color_red},
    {"Q", " - Quit ", "", color_green},
};

const char* const rule_line =
    "------------------------------------------------------------------------------";
const char* const blank_line =
    "                                                                              ";

// Lines 5 to 31 of the form; nullptr stands for a line of 78 spaces.
const char* const form_body[] = {
    " ",
    rule_line,
    nullptr,
    " Name: ________________________________________________________ Date _______  ",
    nullptr,
    " Address: ___________________________________________________                 ",
    nullptr,
    " City: _____________________ State:______Zip Code:________                    ",
    nullptr,
    " Phone (REQUIRED)  (_____)________________________                            ",
    nullptr,
    " Product Ordered _______________________ Order Number _________ Price ________",
    nullptr,
    " Product Ordered _______________________ Order Number _________ Price ________",
    nullptr,
    " Product Ordered _______________________ Order Number _________ Price ________",
    nullptr,
    " Total Cost of Order:                                                 ________",
    nullptr,
    " Payment made by: Check _____ Visa _____ MasterCard _____ Money Order _____   ",
    nullptr,
    " Visa/MasterCard Number: __________________________________ Exp. Date ________",
    nullptr,
    " Signature __________________________________________________________________ ",
    nullptr,
    " Please make all checks or money orders payable to name at the top of the file.",
    " Thank you for your order and please allow three to five weeks for delivery.  ",
};

HandleText form;
HandleText descriptions;

// Any read or write error of the form or the descriptions is a run-time
// fault (text_check).
void form_line(std::string_view line) {
    text_writeln(form, line);
    text_check(form);
}

void show_choices() {
    for (const Protocol& p : protocols) {
        Text<80> line = p.colour();
        line += "          ";
        line += p.key;
        line += color_white().view();
        line += p.menu_text;
        displn(line);
    }
}

const Protocol* protocol_of(std::string_view choice) {
    for (const Protocol& p : protocols)
        if (choice == p.key) return &p;
    return nullptr;
}

// ORDER.FRM in the department: the head, then every line of describ.lst as
// read (at least one, even from an empty file).
void write_order_form(std::string_view directory) {
    assign_handle_text(descriptions, Text<255>(directory) + "describ.lst");
    text_open_read(descriptions);
    text_check(descriptions);
    displn(color_green() + "     Creating files .....");
    assign_handle_text(form, Text<255>(directory) + "ORDER.FRM");
    text_open_write(form);
    text_check(form);
    form_line("REMIT TO:");
    for (const auto& line : store_config.remit_to) form_line(line);
    for (const char* line : form_body) form_line(line ? line : blank_line);
    Text<255> line;
    do {
        text_read_line(descriptions, line);
        text_check(descriptions);
        form_line(line);
    } while (!text_eof(descriptions));
    text_close(descriptions);
    text_check(descriptions);
    text_close(form);
    text_check(form);
}

// The local line with the number, the caller's message, and the pause.
void report_program_error(int dos_error) {
    console_out("DOS Error  #" + int_text(int16_t(dos_error)) + "\r\n");
    displn(color_white() + "An Error has occured, Please notify the SYSOP");
    press_enter();
}

// A form or archive that cannot be deleted stays where it is; the sysop sees
// the file layer's line and finds it in the caller log.
void delete_file(std::string_view name) {
    int e = dos_erase(name);
    if (e == 0) return;
    dos_error_message(e);
    make_log_entry("Can't delete " + Text<64>(name), false);
}

}  // namespace

void download_lists() {
    if (door.logged_off) return;
    clear_screen();
    newline();
    newline();
    displn(color_yellow() + "      Which Protocal you want to use?");
    show_choices();
    newline();
    disp(color_cyan() + "     Enter your Choice: ");
    Text<255> answer;
    get_input(answer, 1);
    newline();
    Text<40> choice = upper_copy(answer);
    // A caller who is gone gets nothing made or run for him.
    if (choice == "Q" || door.logged_off) return;
    const Protocol* protocol = protocol_of(choice);

    Text<255> directory = store_config.departments[current_department].directory;
    Text<8> number = int_text(current_department);
    Text<255> archive_name = "ORDER" + number + ".ZIP";
    Text<255> archive = directory + archive_name;
    write_order_form(directory);

    displn(color_green() + "     Zipping files .....");
    Text<255> tools = store_config.tools_dir;
    Text<255> zip_tail =
        " " + directory + "ORDER" + number + " " + directory + "ORDER.FRM" + "  " + directory;
    zip_tail += "prices.lst";
    int error = run_program(tools + "PKZIP.exe ", zip_tail);
    // A zip program that ran but made no archive counts as one that could not
    // start: there is nothing to send.
    if (error == 0 && !dos_exists(archive)) error = 2;
    if (error != 0) {
        report_program_error(error);
        return;
    }

    displn(color_white() + "Ready to start the file transfer, file name is " + archive_name);
    press_enter();
    if (!door.logged_off) {
        Text<255> dsz_tail = " port ";
        dsz_tail += char(door.pcb_sys.bytes[pcbsys::port_digit]);
        dsz_tail += " ";
        if (protocol) dsz_tail += protocol->tail_text;
        dsz_tail += archive.view();
        error = run_program(tools + "DSZ.com ", dsz_tail);
        if (error != 0) {
            report_program_error(error);
            return;
        }
    }
    delete_file(directory + "order.frm");
    delete_file(archive);
}
