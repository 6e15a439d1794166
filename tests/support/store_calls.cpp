// tests/support/store_calls.cpp - the shop BBS and the script pieces of
// whole calls into the store.
#include "tests/support/store_calls.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "platform/desk_io.h"
#include "store/order_record.h"
#include "tests/support/fixtures.h"

// Scripts are plain lists of steps, joined by appending and played against a caller or a door
// process until a wait fails. The builders keep no state, so pieces must be joined in the order
// the door asks. ShopBbs writes the files a call runs on and reads back what the call left. The
// keys that write_order_key returns are the ones opened_records needs to open the order lines.
Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool play(Caller& c, const Script& script) {
    for (const auto& step : script) {
        if (!step.wait.empty() && !c.expect_sent(step.wait)) return false;
        // Empty keys make the step a check alone, as with the DEPT SCREEN text in to_product_menu.
        if (!step.keys.empty()) c.type(step.keys);
    }
    return true;
}

// The deadline starts afresh at each step, so six waits at the default 10000 ms may take nearly a
// minute in all.
bool play(DoorProcess& d, const Script& script, int deadline_ms) {
    for (const auto& step : script) {
        if (!step.wait.empty() && !d.expect(step.wait, deadline_ms)) return false;
        if (!step.keys.empty()) d.type(step.keys);
    }
    return true;
}

ShopBbs::ShopBbs() {
    bbs.config.card_types = "MV";
    add_departments(bbs, 2);
    // All bits start set, so that a bit cleared by the door shows in host_files_written.
    bbs.users[0].option_bits = 0xFF;
    log_caller_on_now(bbs.sys, 120);
    bbs.write();
    write_store_screens(bbs, 2);
    age_drop_file(bbs);
}

bool ShopBbs::host_files_written() const {
    bool drop_file = drop_file_written_back(bbs);
    // The door clears the single-key bit of the record it writes back.
    std::string users = read_file(bbs.users_file);
    // 0xFB is the constructor's 0xFF with 0x04 cleared. The size test comes first, so a short file
    // gives false instead of a read past its end.
    return drop_file && users.size() > 392 && uint8_t(users[392]) == 0xFB;
}

std::string ShopBbs::order_file(int department) const {
    return bbs.department_dir(department) + "/ccorder.dat";
}

std::string ShopBbs::comment_file() const {
    return bbs.work_dir + "/COMMENT.dat";
}

std::string ShopBbs::caller_log() const {
    return file_exists(bbs.caller_log) ? read_file(bbs.caller_log) : "";
}

Script to_product_menu(int department) {
    return {{"Press (Enter) to continue:", "\r"},
            {"Do you need help?", "\r"},
            {"Enter the Department #", std::to_string(department) + "\r"},
            {"DEPT SCREEN " + std::to_string(department), ""},
            {"Press (Enter) to continue:", "\r"},
            {"Enter your Choice > ", ""}};
}

Script card_questions(const CardHolder& h, bool agree) {
    // Waits for nothing, because to_product_menu ends by having waited for the choice prompt
    // already.
    return {{"", "5\r"},
            {"A BLANK response will exit you back to the menu", ""},
            {"Press (Enter) to continue:", "\r"},
            {"Enter your name as it appears on the credit card", h.name + "\r"},
            {"Enter your mailing address : ", h.address + "\r"},
            {"Enter your City            : ", h.city + "\r"},
            {"Enter your State           : ", h.state + "\r"},
            {"Zip Code                   : ", h.zip + "\r"},
            {"What card are you using Visa, MasterCard,  ", h.card_type + "\r"},
            {"Enter the expiration date on your card (MMYY) : ", h.expiry + "\r"},
            {"Enter your Credit card Number (NNNN-NNNN-NNNN-NNNN) : ", h.number + "\r"},
            {"Reenter your number for verification : ", h.number + "\r"},
            {"Do you agree with the above ? ", agree ? "\r" : "N\r"},
            {"Is all of the above correct ? ", "\r"}};
}

// The other answers get their \r here, but confirm is typed as it stands, so a caller passing its
// own must include the Enter.
Script order_line(const std::string& product, const std::string& quantity, const std::string& price,
                  const std::string& confirm) {
    return {{"Enter your choice > ", "3\r"},
            {"Enter product Name or Number:  ", product + "\r"},
            {"Is this correct? ", confirm},
            {"Enter Quantity: ", quantity + "\r"},
            {"Enter Price of item: ", price + "\r"}};
}

Script finish_order() {
    return {{"Enter your choice > ", "Q\r"},
            {"Do you want to create this order now? (Y/n) ", "Y\r"},
            {"Thank you for your order!!!", ""},
            {"Press (Enter) to continue:", "\r"}};
}

Script leave_store() {
    return {{"Enter the Department #", "Q\r"}};
}

std::string expected_file(const std::string& name) {
    return read_file(std::string(CORV_SOURCE_DIR) + "/tests/scenarios/expected/" + name);
}

OrderKeys write_order_key(const BbsFixture& bbs) {
    OrderKeys keys;
    // Must come before the key pair is made; it gives 1 when an earlier test has already
    // initialised the library, hence not a test for 0.
    EXPECT_GE(sodium_init(), 0);
    crypto_box_keypair(keys.public_key, keys.secret_key);
    write_file(directory_of(bbs.config_file) + "/ORDERS.KEY", key_text(keys.public_key));
    return keys;
}

// A line that fails leaves no entry, so later records move up: with the second of three bad,
// records[1] comes from the third line.
std::vector<std::string> opened_records(const std::string& text, const OrderKeys& keys) {
    std::vector<std::string> records;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "a line without its CR LF: " << text.substr(at);
            break;
        }
        std::string line = text.substr(at, end - at);
        // Moved on before the line is checked, so that the continue below goes to the next line
        // and not round the same one again.
        at = end + 2;
        SealedLine sealed;
        SecretBytes record(order_record_room);
        if (!read_sealed_line(line, sealed) ||
            open_sealed_record(sealed, keys.public_key, keys.secret_key, record) != Unsealed::ok) {
            ADD_FAILURE() << "not a sealed order that opens: " << line;
            continue;
        }
        // The element holds its own copy of the bytes, since record ends with this turn of the
        // loop.
        records.emplace_back(record.view());
    }
    return records;
}
