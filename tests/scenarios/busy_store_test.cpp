// tests/scenarios/busy_store_test.cpp - 32 callers in the store at once, each
// confirming a card order and ending a comment at the same moment: every
// record and every comment entry arrives whole, none lost or interleaved;
// and the same for 32 orders sealed to the store's key, a line each.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/caller.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"

namespace {

const int nodes = 32;

std::string two_digits(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

CardHolder holder_of(int n) {
    CardHolder h;
    h.name = "HOLDER OF NODE " + two_digits(n);
    h.address = two_digits(n) + " HARBOUR LANE";
    h.number = "4000-0000-0000-00" + two_digits(n);
    return h;
}

std::string product_of(int n) {
    return "PRODUCT OF NODE " + two_digits(n);
}

std::string comment_of(int n, int line) {
    return "comment " + std::to_string(line) + " from node " + two_digits(n);
}

// The record and the comment entry of node n, line by line as laid out.
std::string record_of(int n) {
    CardHolder h = holder_of(n);
    std::string r;
    for (const std::string& line :
         {h.name, h.address, h.city + ",  " + h.state + "   " + h.zip, h.expiry, h.number, h.number,
          h.card_type, std::string("I agree with the above"),
          "Product =  " + product_of(n) + "  Quantity =  " + std::to_string(n) +
              "  Price =  " + std::to_string(n) + ".00  ",
          std::string(55, '_')})
        r += line + "\r\n";
    return r;
}

std::string comment_entry_of(int n) {
    std::string e;
    for (const std::string& line :
         {std::string(49, '_'), std::string("User : JOHN DOE"), comment_of(n, 1), comment_of(n, 2),
          std::string(), std::string(49, '_')})
        e += line + "\r\n";
    return e;
}

// The file cut after each line that ends a record; a torn tail stays last.
std::vector<std::string> pieces(const std::string& text, const std::string& end_line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t at = text.find(end_line); at != std::string::npos;
         at = text.find(end_line, start)) {
        out.push_back(text.substr(start, at + end_line.size() - start));
        start = at + end_line.size();
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// Each piece must be the whole record of one node, each node's once.
void expect_one_whole_piece_per_node(const std::vector<std::string>& got,
                                     std::string (*whole)(int)) {
    std::map<std::string, int> node_of;
    for (int n = 1; n <= nodes; ++n) node_of[whole(n)] = n;
    std::map<int, int> seen;
    for (const auto& piece : got) {
        auto it = node_of.find(piece);
        if (it == node_of.end()) {
            ADD_FAILURE() << "not the whole record of any node:\n" << piece;
            continue;
        }
        ++seen[it->second];
    }
    EXPECT_EQ(got.size(), size_t(nodes));
    for (int n = 1; n <= nodes; ++n) EXPECT_EQ(seen[n], 1) << "node " << n;
}

// Everyone to the order's confirmation, then all confirm at once.
void confirm_orders_at_once(std::vector<Caller>& callers) {
    for (int n = 1; n <= nodes; ++n) {
        Script s = to_product_menu(1) + card_questions(holder_of(n)) +
                   Script{{"Would you like to place an order? ", "Y\r"}} +
                   order_line(product_of(n), std::to_string(n), std::to_string(n) + ".00") +
                   Script{{"Enter your choice > ", "Q\r"},
                          {"Do you want to create this order now? (Y/n) ", ""}};
        ASSERT_TRUE(play(callers[size_t(n - 1)], s)) << "node " << n;
    }
    for (auto& c : callers) c.type("Y\r");
}

TEST(BusyStore, ThirtyTwoCallersOrderAndCommentAtOnce) {
    ShopBbs shop;
    std::vector<Caller> callers;
    for (int n = 1; n <= nodes; ++n) callers.push_back(start_remote_door(shop.bbs));

    ASSERT_NO_FATAL_FAILURE(confirm_orders_at_once(callers));

    // Everyone back into the department and into a comment, then all end it.
    for (int n = 1; n <= nodes; ++n) {
        Script s = {{"Thank you for your order!!!", ""},
                    {"Press (Enter) to continue:", "\r"},
                    {"Enter the Department #", "1\r"},
                    {"DEPT SCREEN 1", ""},
                    {"Press (Enter) to continue:", "\r"},
                    {"Enter your Choice > ", "C\r"},
                    {"a blank response will return you to the menu", comment_of(n, 1) + "\r"},
                    {comment_of(n, 1), comment_of(n, 2) + "\r"},
                    {comment_of(n, 2), ""}};
        ASSERT_TRUE(play(callers[size_t(n - 1)], s)) << "node " << n;
    }
    for (auto& c : callers) c.type("\r");

    for (int n = 1; n <= nodes; ++n) {
        Caller& c = callers[size_t(n - 1)];
        ASSERT_TRUE(play(c, Script{{"Enter your Choice > ", "Q\r"}} + leave_store()))
            << "node " << n;
        EXPECT_EQ(c.wait_exit(), 0) << "node " << n;
    }

    expect_one_whole_piece_per_node(
        pieces(read_file(shop.order_file(1)), std::string(55, '_') + "\r\n"), record_of);
    // A comment entry ends in its blank line and underscores.
    expect_one_whole_piece_per_node(
        pieces(read_file(shop.comment_file()), "\r\n" + std::string(49, '_') + "\r\n"),
        comment_entry_of);
}

TEST(BusyStore, ThirtyTwoCallersSealTheirOrdersAtOnce) {
    ShopBbs shop;
    OrderKeys keys = write_order_key(shop.bbs);
    std::vector<Caller> callers;
    for (int n = 1; n <= nodes; ++n) callers.push_back(start_remote_door(shop.bbs));
    ASSERT_NO_FATAL_FAILURE(confirm_orders_at_once(callers));
    for (int n = 1; n <= nodes; ++n) {
        Caller& c = callers[size_t(n - 1)];
        ASSERT_TRUE(play(
            c, Script{{"Thank you for your order!!!", ""}, {"Press (Enter) to continue:", "\r"}} +
                   leave_store()))
            << "node " << n;
        EXPECT_EQ(c.wait_exit(), 0) << "node " << n;
    }
    // Every line a whole sealed order; opened, one record of each node.
    expect_one_whole_piece_per_node(opened_records(read_file(shop.order_file(1)), keys), record_of);
}

}  // namespace
