// tests/store/card_answers_test.cpp - the card order in-process on a local
// door: however the dialogue ends (the record written in clear or sealed, a
// QUIT answer after the card number, the call ending), not a byte of the
// card answers stays in card_order.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "host/door_state.h"
#include "store/card_order.h"
#include "store/order_entry.h"
#include "store/order_record.h"
#include "store/store.h"
#include "store/store_config.h"
#include "tests/support/fixtures.h"
#include "tests/support/prompt_door.h"

namespace {

const char* const answers[] = {
    "\r",     "JANE Q HOLDER\r", "12 HARBOUR LANE\r", "CORVANE BAY\r", "CV\r", "01234\r",
    "VISA\r", "0930\r"};
// Its first group, 5413, is what the test later looks for in the order file, so no other answer
// may contain those digits.
const std::string number = "5413-7702-9158-3364";

std::string questions_to_the_number() {
    std::string keys;
    for (const char* a : answers) keys += a;
    return keys + number + "\r";
}

// `sealed` decides whether ORDERS.KEY is put beside the configuration before the run; `written`
// says whether ccorder.dat must exist afterwards.
struct EndCase {
    const char* what;
    std::string keys;  // after the answers up to the first card number
    bool sealed;
    bool written;
};

bool all_zero(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

TEST(CardAnswers, WipedHoweverTheDialogueEnds) {
    const std::string to_the_order = number + "\r\r\r";
    const std::string one_line_ordered = "Y\r3\rLENS CAP\r\r1\r2.00\rQ\rY\r\r";
    const EndCase cases[] = {
        {"the record written in clear", to_the_order + one_line_ordered, false, true},
        {"the record sealed", to_the_order + one_line_ordered, true, true},
        {"QUIT after a short second entry", "4\r\r", false, false},
        {"the order refused at its confirmation", to_the_order + "Y\r3\rLENS\r\r1\r2\rQ\rN\r\r",
         false, false},
        {"the call ended at the order menu", to_the_order + "Y\r", false, false},
    };
    // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
    // failure, so 1 has to pass too.
    ASSERT_GE(sodium_init(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        reset_prompt_door();
        door.config_file = dir.file("CORVSTR.CNF");
        uint8_t public_key[order_key_size], secret_key[order_key_size];
        crypto_box_keypair(public_key, secret_key);
        if (c.sealed) write_file(dir.file("ORDERS.KEY"), key_text(public_key));
        store_config = StoreConfig{};
        // Departments count from 1: slot 1 is filled and current_department points at it. The
        // directory carries its own closing slash, and ccorder.dat is later looked for directly in
        // it.
        store_config.department_count = 1;
        store_config.departments[1].name = "Optics";
        store_config.departments[1].directory = dir.path + "/";
        current_department = 1;

        KeyScript script;
        script.keys(questions_to_the_number() + c.keys);
        credit_card_order();
        // Checked before the order file is looked at, so it covers the endings that write no order
        // as well. The whole object is compared, bytes between its fields included.
        EXPECT_TRUE(all_zero(&card_order, sizeof card_order));

        std::string orders = dir.file("ccorder.dat");
        ASSERT_EQ(file_exists(orders), c.written);
        if (!c.written) continue;
        std::string text = read_file(orders);
        // One comparison serves both forms: in clear the first group of the number must be found,
        // sealed it must not be.
        EXPECT_EQ(text.find("5413") == std::string::npos, c.sealed);
        EXPECT_NE(text.find(c.sealed ? "CORVANE-SEALED-ORDER " : "LENS CAP"), std::string::npos);
    }
}
