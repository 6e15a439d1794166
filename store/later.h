// store/later.h - the product menu's choices 3, 5 and C: the download, the
// credit-card order and the sysop comment.
#pragma once

void credit_card_order();
void leave_comment();
