// store/order_entry.h - the order menu of a credit-card order: order lines,
// the card holder's answers and the order record appended to the
// department's ccorder.dat, in clear or sealed to the store's order key.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dos_file.h"
#include "support/text.h"

// The card holder's answers, as typed.
struct CardOrder {
    Text<32> holder_name;
    Text<32> holder_address;
    Text<25> holder_city;
    Text<2> holder_state;
    Text<9> holder_zip;
    Text<15> card_type;
    Text<4> expiry;              // MMYY
    Text<19> card_number;        // NNNN-NNNN-NNNN-NNNN
    Text<19> card_number_again;  // equal to card_number when an order is written
    bool agreed = false;         // to the notice on unlawful use
};

constexpr int order_line_slots = 25;

extern CardOrder card_order;
extern Text<255> order_lines[order_line_slots];  // order line n is order_lines[n - 1]
extern int16_t order_line_count;
extern HandleText order_file;  // the current department's ccorder.dat

// One run of the order dialogue: quit_requested on when the caller left with
// Q, off after N to its first question or when the call ended.
void order_menu();
void review_order();
// Confirmation, then the record in one locked append; refused or cut off:
// nothing written and order_line_count 0.
void create_order();
// Empties the answers and the order lines (the store's reset).
void clear_order();
// Zeroes every byte of card_order: done as soon as the record is written and
// whenever the dialogue is left.
void wipe_card_answers();

// The store's order key (ORDERS.KEY beside the configuration), looked at
// when a card order begins: without one the record is written in clear;
// with one it is sealed to it; a file that is there but cannot be read or
// holds no key refuses the order, never falling back to clear records.
enum class OrderKey { none, ready, unusable };
OrderKey load_order_key();
// Why the key is unusable, for the caller log (at most 60 characters).
std::string_view order_key_trouble();
