// tests/support/store_calls.h - whole calls into the store written as
// scripts: what the caller waits for and what they type then, with the
// common stretches (to the product menu, the card holder's answers, an order
// line) as pieces to join.
//
//   ShopBbs shop;
//   Caller c = start_remote_door(shop.bbs);
//   play(c, to_product_menu(1) + Script{{"Enter your Choice > ", "C\r"}});
#pragma once

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/door_process.h"

struct Step {
    std::string wait;  // what the caller must have been sent first ("" waits for nothing)
    std::string keys;  // then typed
};
using Script = std::vector<Step>;
Script operator+(Script a, const Script& b);

// A remote call: each step waits on the bytes sent to the caller since the
// last wait. Stops at the first wait that fails.
bool play(Caller& c, const Script& script);
// The same for a door on descriptors the test handed it, each wait with
// this deadline.
bool play(DoorProcess& d, const Script& script, int deadline_ms = 10000);

// A store of two departments ("Department n", screens of one line each)
// taking Visa and MasterCard, whose remote caller JOHN DOE logged on just
// now with two hours left.
struct ShopBbs {
    ShopBbs();
    BbsFixture bbs;
    std::string order_file(int department) const;  // host path of its ccorder.dat
    std::string comment_file() const;              // COMMENT.dat in the door's directory
    std::string caller_log() const;                // "" while there is none
    // PCBOARD.SYS and the caller's USERS record were written back at the end.
    bool host_files_written() const;
};

// From the title to the product menu of the department, waiting at its
// choice prompt.
Script to_product_menu(int department);

struct CardHolder {
    std::string name = "JANE Q HOLDER";
    std::string address = "12 HARBOUR LANE";
    std::string city = "CORVANE BAY";
    std::string state = "CV";
    std::string zip = "01234";
    std::string card_type = "VISA";
    std::string expiry = "0930";
    std::string number = "4111-1111-1111-1111";
};
// Choice 5 and every answer, up to and with "Is all of the above correct ?"
// (Enter); agree: Enter at the agreement question, else N.
Script card_questions(const CardHolder& holder, bool agree = true);
// At the order menu: 3, the product confirmed with `confirm`, quantity, price.
Script order_line(const std::string& product, const std::string& quantity, const std::string& price,
                  const std::string& confirm = "\r");
// Q at the order menu, Y to create the order, the thank-you and its Enter.
Script finish_order();
// Q at the department menu.
Script leave_store();

// A hand-written file of tests/scenarios/expected/.
std::string expected_file(const std::string& name);

// A fresh key pair for the store's orders, the public half written as
// ORDERS.KEY beside the fixture's configuration file.
struct OrderKeys {
    uint8_t public_key[32];
    uint8_t secret_key[32];
};
OrderKeys write_order_key(const BbsFixture& bbs);
// The records that a ccorder.dat of sealed lines holds, each opened with
// keys; a line that is not a whole sealed order that opens adds a test
// failure.
std::vector<std::string> opened_records(const std::string& file_text, const OrderKeys& keys);
