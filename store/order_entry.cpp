// store/order_entry.cpp - the order menu: the department's lists, order
// lines of product, quantity and price, their review, and the order record
// appended whole to ccorder.dat (sealed when the store has an order key),
// the card answers wiped once it is written. Owns card_order, order_lines,
// order_line_count, order_file and the order key.
#include "store/order_entry.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "platform/clock.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "host/logs.h"
#include "store/menus.h"
#include "store/order_record.h"
#include "store/store.h"
#include "support/utilities.h"

CardOrder card_order;
Text<255> order_lines[order_line_slots];
int16_t order_line_count = 0;
HandleText order_file;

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

// The store's order key, looked at when a card order begins: none (plain
// records), one to seal to, or a file that is there but unusable.
static OrderKey order_key_state = OrderKey::none;
static uint8_t order_key[order_key_size];
static Text<60> order_key_problem;

// The key file's bytes, at most a few lines' worth; false when it cannot be
// read.
static bool read_key_file(HandleText& f, std::string& bytes) {
    if (text_open_read(f) != 0) return false;
    for (int c; bytes.size() < 1024 && (c = text_read_char(f)) >= 0;) bytes.push_back(char(c));
    bool read = f.io_result == 0;
    text_close(f);
    return read;
}

OrderKey load_order_key() {
    order_key_state = OrderKey::none;
    order_key_problem.clear();
    std::string name = order_key_file(door.config_file);
    if (!host_name_taken(name)) return order_key_state;
    static HandleText key_file;
    assign_handle_text(key_file, name);
    std::string bytes;
    order_key_state = OrderKey::unusable;
    if (!dos_exists(name)) {
        // A directory, or a link that leads nowhere.
        order_key_problem = "ORDERS.KEY cannot be read (not a file)";
        return order_key_state;
    }
    if (!read_key_file(key_file, bytes)) {
        int error = key_file.io_result ? key_file.io_result : last_dos_error;
        order_key_problem = "ORDERS.KEY cannot be read (error " + int_text(int16_t(error)) + ")";
        return order_key_state;
    }
    // A key that cannot be sealed to (a point of small order) is as bad as
    // a line that is not a key.
    std::string trial;
    if (!read_key_text(bytes, order_key) ||
        !seal_order_record("-", order_key, clock_now(), 0, trial)) {
        order_key_problem = "ORDERS.KEY is not an order key";
        return order_key_state;
    }
    order_key_state = OrderKey::ready;
    return order_key_state;
}

std::string_view order_key_trouble() {
    return order_key_problem.view();
}

// The record in storage of its own, wiped as soon as it has been handed on.
static void build_record(SecretBytes& record) {
    const CardOrder& o = card_order;
    OrderRecordParts parts{o.holder_name,
                           o.holder_address,
                           o.holder_city,
                           o.holder_state,
                           o.holder_zip,
                           o.expiry,
                           o.card_number,
                           o.card_number_again,
                           o.card_type,
                           o.agreed,
                           {}};
    for (int i = 0; i < order_line_count; ++i) parts.order_lines.push_back(order_lines[i].view());
    build_order_record(parts, record);
}

// What the file layer collected for the append held the record: wiped too.
static void wipe_collected(HandleText& f) {
    f.pending.resize(f.pending.capacity());
    wipe_bytes(f.pending.data(), f.pending.size());
    f.pending.clear();
}

[[noreturn]] static void order_not_placed(int io_result) {
    wipe_card_answers();
    std::string_view name(order_file.name, strnlen(order_file.name, sizeof order_file.name));
    record_not_written("Sorry, your order was NOT placed: the order file cannot be written.",
                       "Order not placed", name, io_result);
}

// The record (or its sealed line) reaches the file in one write under the
// file's lock, so orders from several nodes never interleave; a new file is
// the owner's alone. A file that cannot be written (or stays locked) ends
// the door, with nothing of the record in it and the caller told.
static void append_order_record() {
    SecretBytes record(order_record_room);
    build_record(record);
    std::string sealed;
    bool sealing = order_key_state == OrderKey::ready;
    if (sealing && !seal_order_record(record.view(), order_key, clock_now(),
                                      value_of(door.dat.node_text), sealed)) {
        record.wipe();
        order_not_placed(101);  // a write error: never the record in clear
    }
    if (text_open_append_private(order_file) != 0) {
        record.wipe();
        order_not_placed(order_file.io_result);
    }
    text_write(order_file, sealing ? std::string_view(sealed) : record.view());
    record.wipe();
    if (order_file.io_result != 0) {
        wipe_collected(order_file);
        order_not_placed(order_file.io_result);
    }
    text_close(order_file);
    wipe_collected(order_file);
    if (order_file.io_result != 0) order_not_placed(order_file.io_result);
    wipe_card_answers();
}

void wipe_card_answers() {
    static_assert(std::is_trivially_copyable_v<CardOrder>);
    wipe_bytes(&card_order, sizeof card_order);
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
