// sysop/order_desk.h - corvane-orders, the sysop's order desk: the store's
// order key pair made, and every order of every department (plain records
// and sealed lines) listed, shown, exported, marked done and purged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/order_record.h"
#include "sysop/order_keys.h"

// The whole program: corvane-orders COMMAND CONFIG [ARGS]; the exit code.
int order_desk_main(int argc, char** argv);

// The card number as the desk shows it: at most the first six and the last
// four digits, every other character but a dash or a blank as a star.
std::string masked_card_number(std::string_view number);
// "Product =  P  Quantity =  Q  Price =  R  " into its three parts; false
// (the whole line as the product) when it is not of that form.
bool split_order_line(std::string_view line, std::string& product, std::string& quantity,
                      std::string& price);
