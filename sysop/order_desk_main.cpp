// sysop/order_desk_main.cpp - corvane-orders, the sysop's order desk: the
// program's entry.
#include "sysop/order_desk.h"

int main(int argc, char** argv) {
    return order_desk_main(argc, argv);
}
