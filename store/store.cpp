// store/store.cpp - the store's main flow from start-up to the closing screen:
// the ANSI question, the title screen, the help question, the department and
// product loops and every way out. Owns the store's shared state.
#include "store/store.h"

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_exit.h"
#include "host/door_state.h"
#include "host/user_record.h"
#include "store/card_order.h"
#include "store/comment.h"
#include "store/download.h"
#include "store/menus.h"
#include "store/order_entry.h"
#include "support/utilities.h"

// Index into store_config.departments; store_main joins dept.scr to that entry's directory.
int16_t current_department;
bool quit_requested;
// While this is true after department_menu, store_main shows the menu again instead of going on to
// a department.
bool bad_department;
Text<255> input_line;

static const char* const store_title = "The Corvane Store Version 3.3";

// Pads on the left alone. The cut comes first, so a text that is too long loses its end and then
// gets no padding. "Do you need help?  " is 19 characters: in a width of 60 the pad is (60 - 19) /
// 2 = 20.
void center_text(Text<255>& text, int16_t width) {
    text.cut(width);
    int pad = (width - text.length()) / 2;
    if (pad <= 0) return;
    Text<255> centred;
    for (int i = 0; i < pad; ++i) centred += ' ';
    centred += text.view();
    text = centred;
}

Text<40> upper_copy(std::string_view text) {
    Text<40> copy(text);
    upper_case(copy);
    return copy;
}

// Has to run before read_store_config, because it empties configuration fields such as bbs_name,
// which the closing screen shows later. quit_requested and the department entries are not touched
// here; store_main resets those itself.
void reset_store_state() {
    input_line.clear();
    store_config.card_types.clear();
    store_config.card_list.clear();
    store_config.bbs_name.clear();
    store_config.department_count = 0;
    current_department = 0;
    clear_order();
    quit_answer.clear();
}

void show_centred(std::string_view colour, std::string_view text, int16_t width) {
    Text<255> line(text);
    center_text(line, width);
    // The colour goes out separately, so its characters do not count toward the centring width.
    disp(colour);
    displn(line);
}

void show_title_screen() {
    display_file("corvstr.scr");
    show_centred(color_cyan(), store_title, 79);
    show_centred(color_white(), store_config.title_lines[0], title_line_widths[0]);
    show_centred(color_red(), store_config.title_lines[1], title_line_widths[1]);
    show_centred(color_cyan(), store_config.title_lines[2], title_line_widths[2]);
    press_enter();
}

void show_closing_screen() {
    clear_screen();
    show_centred(color_red(), "Thank you for using the ", 79);
    show_centred(color_white(), store_title, 79);
    for (int i = 0; i < 7; ++i) newline();
    disp(color_green() + "Closing the Door! ");
    disp(color_yellow() + "Returning you back to  ");
    disp(color_white());
    displn(store_config.bbs_name);
}

[[noreturn]] static void leave_store(bool closing_screen) {
    if (closing_screen) show_closing_screen();
    close_door(false);
}

// Without ANSI the caller must switch it on or go back to the BBS.
static void ask_for_ansi() {
    if (door.ansi_graphics) return;
    do {
        // Tested in each round: without it a caller who has hung up could not give the Y or N that
        // ends the loop.
        if (door.logged_off) leave_store(false);
        newline();
        displn("This door uses extensive ANSI graphics and you are not currenly in graphics mode");
        newline();
        displn("Do you wish to continue with ANSI graphics?");
        displn("Answering no will return you to the Board");
        newline();
        disp("Do you want ANSI graphics?  (y/n) ");
        get_input(input_line, 1);
        input_line = upper_copy(input_line);
    } while (input_line != "Y" && input_line != "N");
    if (input_line == "Y") door.ansi_graphics = true;
    if (!door.ansi_graphics) leave_store(false);
}

static void carry_out_choice() {
    if (par == "1") {
        show_descriptions();
    } else if (par == "2") {
        show_price_list();
    } else if (par == "3") {
        download_lists();
    } else if (par == "4") {
        show_how_to_order();
    } else if (par == "5") {
        if (card_orders_offered()) credit_card_order();
    } else if (par == "C") {
        leave_comment();
    } else if (par == "Q") {
        // Sets the flag and nothing more: the stacked-choice loop in product_loop looks at par
        // alone, so the flag takes effect when the outer loop tests it.
        quit_requested = true;
    } else if (par == "H") {
        show_store_help();
    }
}

// The product menu until Q (or an order left with Q) sets quit_requested.
static void product_loop() {
    do {
        product_menu();
        if (door.logged_off) leave_store(false);
        disp(color_cyan() + "          Enter your Choice > ");
        get_cmdline();
        // Stacked choices run one after the other; a screen that ends with
        // press_enter empties cmdline, and the word 6 drops the rest.
        if (!cmdline.empty()) {
            do {
                // An empty par at the end of the line still goes through carry_out_choice, which
                // matches nothing and does nothing; then the loop ends.
                get_nextpar();
                carry_out_choice();
            } while (!par.empty() && par != "6");
        }
        clear_screen();
        if (door.logged_off) leave_store(true);
    } while (!quit_requested);
}

[[noreturn]] void store_main(int argc, char** argv) {
    start_door(argc, argv);
    open_door();
    // Every answer ends with Enter: the single-key option is not offered.
    set_flag_bits(door.user.bytes[userrec::option_bits], userrec::single_key_bit, false);
    // Settled before the first coloured screen. A caller who answers N leaves from inside and does
    // not come back here.
    ask_for_ansi();

    reset_store_state();
    clear_screen();
    quit_requested = false;
    door.program_name = "Corvstr";
    for (auto& department : store_config.departments) department = Department{};
    read_store_config();
    show_title_screen();
    if (door.logged_off) leave_store(false);

    clear_screen();
    position(1, 10);
    Text<255> question("Do you need help?  ");
    center_text(question, 60);
    ask_yes_no(color_yellow() + question, false);
    if (par == "Y") show_store_help();
    if (door.logged_off) leave_store(true);

    // The loop has no end condition: leave_store ends the program, from here or from product_loop.
    for (;;) {
        do {
            department_menu();
            // Both exits are tested inside the inner loop, so a caller who drops or quits gets out
            // even while bad_department is still true.
            if (door.logged_off) leave_store(false);
            if (quit_requested) leave_store(true);
        } while (bad_department);
        clear_screen();
        display_file(store_config.departments[current_department].directory + "dept.scr");
        if (door.logged_off) leave_store(false);
        press_enter();
        product_loop();
    }
}
