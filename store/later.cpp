// store/later.cpp - the product menu's choices 3, 5 and C; until they are
// built each shows nothing and returns.
#include "store/later.h"

// Will take the card holder's answers and the order into ccorder.dat.
void credit_card_order() {}
// Will take the caller's comment for the sysop into COMMENT.DAT.
void leave_comment() {}
