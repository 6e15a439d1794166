// store/order_entry.h - the order menu of a credit-card order: order lines,
// the card holder's answers and the order record appended to the
// department's ccorder.dat.
#pragma once

#include <cstdint>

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
