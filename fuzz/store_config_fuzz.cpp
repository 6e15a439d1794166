// fuzz/store_config_fuzz.cpp - the store's configuration file: the runtime's
// first line and the store's own lines read, then the department menu (a
// department chosen from the type-ahead) and the product menu drawn.
#include "callerio/output.h"
#include "fuzz/fuzz_support.h"
#include "host/door_state.h"
#include "store/menus.h"
#include "store/store.h"
#include "store/store_config.h"

static void load() {
    read_driver_options();
    read_store_config();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fresh_door();
    fuzz_write(door.config_file.str(), data, size);
    door.local_connect = true;  // the menus on the local screen only
    door.ansi_graphics = true;
    reset_store_state();
    for (auto& department : store_config.departments) department = Department{};
    if (fuzz_guarded(load) >= 0) return 0;
    FUZZ_CHECK(store_config.department_count >= 1 && store_config.department_count <= 25);
    type_ahead = "2\r";
    bad_department = false;
    department_menu();
    if (current_department < 1 || current_department > store_config.department_count)
        current_department = 1;
    product_menu();
    return 0;
}
