// store/card_order.h - choice 5: the card holder's questions, the notice on
// unlawful use, then the order menu until the caller leaves it.
#pragma once

#include "support/text.h"

extern Text<1> quit_answer;

// Back to the product loop with quit_requested off after a QUIT answer, on
// when the order menu was left with Q.
void credit_card_order();
