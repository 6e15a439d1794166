// store/order_entry.cpp - the order menu: the department's lists, order
// lines of product, quantity and price, their review, and the order record
// appended whole to ccorder.dat. Owns card_order, order_lines,
// order_line_count and order_file.
#include "store/order_entry.h"

#include <cstring>
#include <string>

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "store/menus.h"
#include "store/store.h"

CardOrder card_order;
Text<255> order_lines[order_line_slots];
int16_t order_line_count = 0;
HandleText order_file;

static const char* const record_end = "_______________________________________________________";

void clear_order() {
    card_order = CardOrder{};
    for (auto& line : order_lines) line.clear();
    order_line_count = 0;
}

// Which menu lines show depends on whether the order has a line yet.
enum class Shown { always, while_empty, once_started };
struct MenuLine {
    const char* key;
    Text<20> (*colour)();
    const char* text;
    Shown shown;
};
static const MenuLine menu_lines[] = {
    {"     1)", color_red, " Review Product list", Shown::always},
    {"     2)", color_red, " Review Price List", Shown::always},
    {"     3)", color_red, " Enter product order number", Shown::while_empty},
    {"     3)", color_red, " Add another product order number", Shown::once_started},
    {"     4)", color_cyan, " Review your order", Shown::once_started},
};

// Built piece by piece: each colour selector depends on the one before.
static void show_key_line(const char* key, Text<20> (*colour)(), const char* text) {
    Text<255> line = colour();
    line += key;
    line += color_white();
    line += text;
    displn(line);
}

static Text<40> show_order_menu() {
    clear_screen();
    for (int i = 0; i < 3; ++i) newline();
    displn(color_cyan() + "     Select one of the following");
    newline();
    for (const auto& m : menu_lines) {
        if (m.shown == Shown::while_empty && order_line_count > 0) continue;
        if (m.shown == Shown::once_started && order_line_count == 0) continue;
        show_key_line(m.key, m.colour, m.text);
    }
    newline();
    show_key_line("     Q)", color_green, " Return, Order completed");
    newline();
    disp(color_yellow() + "      Enter your choice > ");
    get_input(input_line, 1);
    newline();
    return upper_copy(input_line);
}

// A green prompt, then the white colour for the answer.
static void ask_line_part(const char* prompt, int maximum) {
    disp(color_green() + prompt);
    disp(color_white());
    get_input(input_line, maximum);
}

// The product is confirmed: the line takes it, its quantity and its price.
static void add_order_line() {
    Text<255>& line = order_lines[order_line_count];
    ++order_line_count;
    line = "Product =  " + input_line + "  ";
    newline();
    ask_line_part("Enter Quantity: ", 6);
    line += "Quantity =  ";
    line += input_line.view();
    line += "  ";
    newline();
    ask_line_part("Enter Price of item: ", 8);
    line += "Price =  ";
    line += input_line.view();
    line += "  ";
}

enum class Entry { menu, start_over, call_ended };

// Choice 3: the product, its confirmation, then quantity and price.
static Entry enter_product() {
    if (order_line_count >= order_line_slots) {
        clear_screen();
        displn(color_red() + "Your order is full: one order holds at most 25 products.");
        press_enter();
        return door.logged_off ? Entry::call_ended : Entry::menu;
    }
    clear_screen();
    ask_line_part("Enter product Name or Number:  ", 30);
    newline();
    if (door.logged_off) return Entry::call_ended;
    for (;;) {
        displn(color_white() + std::string(31, ' ') + input_line);
        if (input_line.empty()) return Entry::menu;
        Text<80> prompt = color_cyan() + "Is this correct? ";
        prompt += color_white();
        ask_yes_no(prompt, true);
        if (door.logged_off) return Entry::call_ended;
        Text<40> answer = upper_copy(par);
        if (answer.empty()) continue;
        if (answer == "N") return Entry::start_over;
        break;
    }
    add_order_line();
    return door.logged_off ? Entry::call_ended : Entry::menu;
}

// The call ended inside the dialogue: nothing was confirmed, nothing stays.
static void abandon_order() {
    order_line_count = 0;
}

void order_menu() {
    for (;;) {
        quit_requested = false;
        clear_screen();
        for (int i = 0; i < 3; ++i) newline();
        disp(color_white() + "Would you like to place an order? ");
        get_input(input_line, 1);
        newline();
        if (door.logged_off) return abandon_order();
        if (input_line == "N") return;
        for (auto& line : order_lines) line.clear();
        order_line_count = 0;

        Entry entry = Entry::menu;
        while (entry == Entry::menu) {
            if (door.logged_off) return abandon_order();
            Text<40> choice = show_order_menu();
            if (door.logged_off) return abandon_order();
            if (choice == "Q") quit_requested = true;
            if (choice == "4" && order_line_count > 0) {
                review_order();
                continue;
            }
            if (choice == "1") {
                show_descriptions();
                continue;
            }
            if (quit_requested && order_line_count > 0) return create_order();
            if (choice == "2") {
                show_price_list();
                continue;
            }
            if (choice != "3") {
                if (quit_requested) return;
                continue;
            }
            entry = enter_product();
        }
        if (entry == Entry::call_ended) return abandon_order();
    }
}

void review_order() {
    clear_screen();
    displn(color_green() + "Here is your order ");
    for (int i = 0; i < order_line_count; ++i) displn(color_cyan() + order_lines[i]);
    press_enter();
}

// Fields exactly as typed, one line each; the record ends in its underscores.
static std::string order_record() {
    const CardOrder& o = card_order;
    std::string record;
    auto line = [&record](std::string_view text) {
        record += text;
        record += "\r\n";
    };
    line(o.holder_name);
    line(o.holder_address);
    line(o.holder_city + ",  " + o.holder_state + "   " + o.holder_zip);
    line(o.expiry);
    line(o.card_number);
    line(o.card_number_again);
    line(o.card_type);
    if (o.agreed) line("I agree with the above");
    for (int i = 0; i < order_line_count; ++i) line(order_lines[i]);
    line(record_end);
    return record;
}

[[noreturn]] static void order_not_placed(int io_result) {
    std::string_view name(order_file.name, strnlen(order_file.name, sizeof order_file.name));
    record_not_written("Sorry, your order was NOT placed: the order file cannot be written.",
                       "Order not placed", name, io_result);
}

// The record reaches the file in one write under the file's lock, so orders
// from several nodes never interleave; a new file is the owner's alone. A
// file that cannot be written (or stays locked) ends the door, with nothing
// of the record in it and the caller told.
static void append_order_record() {
    if (text_open_append_private(order_file) != 0) order_not_placed(order_file.io_result);
    text_write(order_file, order_record());
    if (order_file.io_result != 0) order_not_placed(order_file.io_result);
    text_close(order_file);
    if (order_file.io_result != 0) order_not_placed(order_file.io_result);
}

void create_order() {
    clear_screen();
    disp(color_red() + "Do you want to create this order now? (Y/n) ");
    get_input(input_line, 1);
    newline();
    if (door.logged_off || input_line == "N" || input_line == "n") {
        order_line_count = 0;
        return;
    }
    displn(color_cyan() + "Please wait processing your order....");
    append_order_record();
}
