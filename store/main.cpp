// store/main.cpp - the program's entry: the door's start routines, then the
// store's main flow, which never returns.
#include "store/store.h"

int main(int argc, char** argv) { store_main(argc, argv); }
