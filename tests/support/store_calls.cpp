// tests/support/store_calls.cpp - the shop BBS and the script pieces of
// whole calls into the store.
#include "tests/support/store_calls.h"

#include <sys/stat.h>
#include <utime.h>

#include "tests/support/fixtures.h"

// PCBOARD.SYS gets an old time stamp, so that writing it back shows.
static constexpr time_t long_ago = 631152000;

Script operator+(Script a, const Script& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool play(Caller& c, const Script& script) {
    for (const auto& step : script) {
        if (!step.wait.empty() && !c.expect_sent(step.wait)) return false;
        if (!step.keys.empty()) c.type(step.keys);
    }
    return true;
}

ShopBbs::ShopBbs() {
    bbs.config.card_types = "MV";
    bbs.config.departments.clear();
    for (int i = 1; i <= 2; ++i) {
        bbs.config.departments.push_back(
            {"Department " + std::to_string(i), bbs.dir.path + "/DEPT" + std::to_string(i)});
    }
    bbs.users[0].option_bits = 0xFF;
    log_caller_on_now(bbs.sys, 120);
    bbs.write();
    write_store_screens(bbs, 2);
    utimbuf old{long_ago, long_ago};
    utime(bbs.pcboard_sys.c_str(), &old);
}

bool ShopBbs::host_files_written() const {
    struct stat st;
    bool drop_file = stat(bbs.pcboard_sys.c_str(), &st) == 0 && st.st_mtime != long_ago;
    // The door clears the single-key bit of the record it writes back.
    std::string users = read_file(bbs.users_file);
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
