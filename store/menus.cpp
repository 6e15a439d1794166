// store/menus.cpp - the framed department menu with its shade art, the
// product menu of the current department and the four display screens.
#include "store/menus.h"

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/time_limits.h"
#include "store/store.h"
#include "support/utilities.h"

#define LIGHT "\xB0"
#define MEDIUM "\xB1"
#define DARK "\xB2"

// The art above the frame: each row a run of pieces, each piece repeated.
struct ArtPiece {
    const char* bytes;
    int times;
};
static const ArtPiece art_rows[3][7] = {
    {{LIGHT LIGHT LIGHT, 1},
     {DARK DARK DARK MEDIUM MEDIUM MEDIUM, 5},
     {DARK DARK DARK, 1},
     {MEDIUM MEDIUM MEDIUM MEDIUM MEDIUM MEDIUM, 1},
     {DARK DARK DARK, 1},
     {MEDIUM MEDIUM MEDIUM DARK DARK DARK, 5},
     {LIGHT LIGHT LIGHT, 1}},
    {{LIGHT LIGHT LIGHT, 1},
     {DARK DARK DARK MEDIUM MEDIUM MEDIUM, 5},
     {DARK DARK DARK, 1},
     {MEDIUM MEDIUM "  " MEDIUM MEDIUM, 1},
     {DARK DARK DARK, 1},
     {MEDIUM MEDIUM MEDIUM DARK DARK DARK, 5},
     {LIGHT LIGHT LIGHT, 1}},
    {{LIGHT LIGHT LIGHT, 1},
     {"   " MEDIUM MEDIUM MEDIUM, 5},
     {"   ", 1},
     {MEDIUM "    " MEDIUM, 1},
     {"   ", 1},
     {MEDIUM MEDIUM MEDIUM "   ", 5},
     {LIGHT LIGHT LIGHT, 1}},
};
static const char* const border = LIGHT LIGHT LIGHT;
constexpr int right_border_column = 76;

static Text<80> art_row(const ArtPiece (&pieces)[7]) {
    Text<80> row;
    for (const auto& piece : pieces) {
        for (int i = 0; i < piece.times; ++i) row += piece.bytes;
    }
    return row;
}

// A line inside the frame: the left border, then the content, built only
// now because each colour selector depends on the one before; the right
// border is placed by position, over whatever the content left in column 76.
static void open_frame_line() {
    disp(color_magenta() + border);
}

static void close_frame_line(int& row) {
    position(right_border_column, row);
    displn(color_magenta() + border);
    ++row;
}

static void framed_line(int& row, Text<20> (*colour)(), std::string_view text) {
    open_frame_line();
    if (colour) disp(colour() + text);
    close_frame_line(row);
}

static Text<255> centred(std::string_view text, int16_t width) {
    Text<255> line(text);
    center_text(line, width);
    return line;
}

// A department slot: the number right-aligned in four, the gap, the name
// padded to 30 with at least one space. A department without a name keeps
// its place blank, so the right slot stays in its column.
static void add_slot(Text<255>& line, int number, bool left_slot) {
    const Department& d = store_config.departments[number];
    int gap = left_slot ? 2 : 3;
    if (d.name.empty()) {
        if (left_slot) {
            for (int i = 0; i < 4 + gap + 30; ++i) line += ' ';
        }
        return;
    }
    Text<8> digits = int_text(int16_t(number));
    line += color_yellow();
    for (int i = digits.length(); i < 4; ++i) line += ' ';
    line += digits.view();
    for (int i = 0; i < gap; ++i) line += ' ';
    line += color_green();
    line += d.name.view();
    int n = d.name.length();
    do {
        line += ' ';
    } while (++n < 30);
}

void department_menu() {
    clear_screen();
    int row = 1;
    for (const auto& art : art_rows) {
        displn(color_magenta() + art_row(art));
        ++row;
    }
    if (store_config.department_count == 1) {
        current_department = 1;
        bad_department = false;
        return;
    }
    framed_line(row, color_red, centred("Corvane Store  Version 3.3", 73));
    framed_line(row, color_white, centred("Department Menu", 73));
    framed_line(row, nullptr, "");
    framed_line(row, nullptr, "");
    for (int left = 1; left <= store_config.department_count; left += 2) {
        open_frame_line();
        Text<255> line;
        add_slot(line, left, true);
        add_slot(line, left + 1, false);
        disp(line);
        close_frame_line(row);
    }
    framed_line(row, nullptr, "");
    framed_line(row, nullptr, "");
    newline();
    show_time_left(true);
    if (door.logged_off) return;

    // Built piece by piece: each colour selector depends on the one before.
    Text<255> prompt;
    prompt += color_magenta();
    prompt += "Enter the Department # you wish to visit, or [";
    prompt += color_white();
    prompt += "Q";
    prompt += color_magenta();
    prompt += "]uit ";
    prompt += color_white();
    prompt += " \xAF ";
    get_def(prompt, "");

    quit_requested = cmdline == "Q";
    current_department = value_of(cmdline);
    bad_department = current_department < 1 || current_department > store_config.department_count;
}

struct Choice {
    const char* key;
    Text<20> (*colour)();
    const char* description;
    bool needs_card_orders;
};
static const Choice choices[] = {
    {"1)", color_white, "   Product Description   ", false},
    {"2)", color_white, "   Product Price List   ", false},
    {"3)", color_white, "   Download Product List and Prices", false},
    {"4)", color_white, "   How to order", false},
    {"5)", color_white, "   Order now using a Credit Card ", true},
    {"C)", color_red, "   Leave the Sysop a comment", false},
    {"H)", color_red, "   Display Help file", false},
    {nullptr, nullptr, nullptr, false},  // the line of one space
    {"Q)", color_yellow, "   Return to the main menu", false},
};

void product_menu() {
    if (door.logged_off) return;
    clear_screen();
    show_centred(color_yellow(), "Corvane Store 3.3", 78);
    newline();
    show_centred(color_cyan(), upper_copy(store_config.departments[current_department].name), 78);
    for (int i = 0; i < 3; ++i) newline();
    show_centred(color_yellow(), "Select one of the following", 78);
    newline();
    newline();
    bool card_orders = card_orders_offered();
    for (const auto& choice : choices) {
        if (!choice.key) {
            displn(" ");
            continue;
        }
        if (choice.needs_card_orders && !card_orders) continue;
        Text<255> line("          ");
        line += choice.colour();
        line += choice.key;
        line += color_green();
        line += choice.description;
        displn(line);
    }
    newline();
}

static Text<255> department_file(std::string_view name) {
    return store_config.departments[current_department].directory + name;
}

void show_descriptions() {
    clear_screen();
    display_file(department_file("describ.lst"));
    if (door.logged_off) return;
    press_enter();
}

void show_price_list() {
    clear_screen();
    display_file(department_file("prices.lst"));
    if (door.logged_off) return;
    press_enter();
}

void show_how_to_order() {
    clear_screen();
    display_file(department_file("howto.lst"));
    press_enter();
}

void show_store_help() {
    clear_screen();
    display_file("corvstr.hlp");
    press_enter();
}
