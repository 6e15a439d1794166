// tests/scenarios/card_order_test.cpp - whole credit-card orders by a remote
// caller: the card holder's questions and their way back, the order menu, the
// records in ccorder.dat compared with hand-written files, the caller-log
// line, what the debug log keeps of card data, the file's mode, a file that
// cannot be written, and the caller hanging up inside the dialogue.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/bbs_fixture.h"
#include "tests/support/caller.h"
#include "tests/support/fixtures.h"
#include "tests/support/prompt_door.h"
#include "tests/support/store_calls.h"

namespace {

// The steps of a script from the one that waits for `wait` on.
Script from(const Script& s, const std::string& wait) {
    // The whole wait text must be equal, not just contained, so a caller has to pass the prompt
    // exactly as the step has it, trailing spaces included. The first match wins when a script
    // waits for the same text more than once.
    for (size_t i = 0; i < s.size(); ++i) {
        // The matching step itself is kept. With three steps and a match at index 1, the result is
        // steps 1 and 2.
        if (s[i].wait == wait) return Script(s.begin() + long(i), s.end());
    }
    // ADD_FAILURE records the failure but does not stop, so the empty script below still goes back
    // and is joined into the caller's script.
    ADD_FAILURE() << "no step waits for " << wait;
    return {};
}

// The steps of a script before the one that waits for `wait`.
Script up_to(const Script& s, const std::string& wait) {
    // The cut is worked out from the length of the tail, so from() and up_to() split a script at
    // the same step and together give it back whole. If nothing waits for the text, the tail is
    // empty: the whole script comes back and from() has recorded the failure.
    Script rest = from(s, wait);
    return Script(s.begin(), s.end() - long(rest.size()));
}

// Keeps the default values of CardHolder. The hand-written records hold the same answers, so
// changing a default means changing those files as well.
const CardHolder jane;
// Also the key at which from() and up_to() cut the card questions, so it must stay equal to the
// wait text of that step in card_questions().
const std::string number_prompt = "Enter your Credit card Number (NNNN-NNNN-NNNN-NNNN) : ";
// Counted in the caller log: once for each order written, and zero times when an order is dropped,
// fails or is cut off by a hang-up.
const std::string logged_order = "JOHN DOE Entered a Credit Card Order";
// The scripts from here on are built from one another while the constants are initialised, which
// runs from top to bottom within a file. A script must stay below the ones it uses.
const Script place_order = {{"Would you like to place an order? ", "Y\r"}};
const Script two_lines =
    order_line("TELESCOPE 60MM", "1", "149.95") + order_line("EYEPIECE 9MM", "2", "24.50");
// The order of order_agreed.dat, from the first question of the order menu.
const Script agreed_order = place_order + two_lines + finish_order();
// Leads from a chosen department back to its product menu. The last step waits for the menu's
// prompt but types nothing, so the script joined behind it supplies the choice.
const Script back_to_product_menu = {
    {"DEPT SCREEN 1", ""}, {"Press (Enter) to continue:", "\r"}, {"Enter your Choice > ", ""}};

// One call and everything it must leave behind. The script covers only the middle of the call; the
// test adds the way in before it and the way out after it.
struct OrderCase {
    const char* what;
    Script call;                       // from the product menu of department 1
    // Order matters, since the files are joined as listed. An empty list means that ccorder.dat
    // must not exist at all, not that it is empty.
    std::vector<const char*> records;  // the hand-written files ccorder.dat must equal, joined
    int log_lines;                     // caller-log lines of a card order
    // Exact counts over everything sent during the call. A 0 demands that the text never appeared,
    // and a 2 shows that a menu or question was put again.
    std::vector<std::pair<const char*, int>> sent;  // how often the caller got each text
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description in its
// output. It has to stay in the namespace of OrderCase; otherwise the parameter would be shown in
// GoogleTest's generic form.
void PrintTo(const OrderCase& k, std::ostream* os) {
    *os << k.what;
}

// Each script must end with the caller out of the product menu, because leave_store() is played
// next. That is why a script that gives up the card questions ends by typing Q at the menu, while
// one that finishes or drops an order ends with Enter.
std::vector<OrderCase> order_cases() {
    // The fields are filled by position, so this list follows the order of declaration in
    // CardHolder. The case that uses it expects order_agreed.dat, so any of these answers
    // surviving the restart would spoil the comparison.
    CardHolder wrong{"WRONG NAME", "1 WRONG WAY", "NOWHERE", "XX",
                     "99999",      "AMEX",        "0101",    "5500-0000-0000-0004"};
    Script wrong_answers = card_questions(wrong);
    // Relies on the last step of card_questions() being "Is all of the above correct ?"; only its
    // answer is turned into N. A step added at the end there would be changed here instead.
    wrong_answers.back().keys = "N\r";
    Script full_order = place_order;
    // Fills the order to its limit with ITEM 01 to ITEM 25. The case then picks 3 once more and
    // expects the product name prompt only 25 times in all, so the 26th line must be refused
    // before its name is asked for.
    for (int i = 1; i <= 25; ++i) {
        std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        full_order = full_order + order_line("ITEM " + n, "1", "1.00");
    }
    // Some scripts rely on text that stays in a field. After "JANE" and N at QUIT, the caller
    // types only " Q HOLDER", and the record must still read JANE Q HOLDER; had the field been
    // emptied, the comparison with order_agreed.dat would fail.
    return {
        {"Q with no order lines: nothing written, nothing logged, the product menu left",
         card_questions(jane) + place_order +
             Script{{"Enter your choice > ", "Q\r"}, {"Press (Enter) to continue:", "\r"}},
         {},
         0,
         {{"Thank you for your order!!!", 0}, {"Do you want to create this order now?", 0}}},
        {"4 with no order lines shows the menu again, without line 4",
         card_questions(jane) + place_order +
             Script{{"Enter your choice > ", "4\r"},
                    {"Enter your choice > ", "Q\r"},
                    {"Press (Enter) to continue:", "\r"}},
         {},
         0,
         {{"Return, Order completed", 2}, {" Review your order", 0}, {"Here is your order", 0}}},
        {"NO at \"Is this correct?\" takes the line; 4 then reviews the order",
         card_questions(jane) + place_order + order_line("TELESCOPE 60MM", "1", "149.95", "NO\r") +
             order_line("EYEPIECE 9MM", "2", "24.50") +
             Script{{"Enter your choice > ", "4\r"},
                    {"Product =  TELESCOPE 60MM  Quantity =  1  Price =  149.95  ", ""},
                    {"Product =  EYEPIECE 9MM  Quantity =  2  Price =  24.50  ", ""},
                    {"Press (Enter) to continue:", "\r"}} +
             finish_order(),
         {"order_agreed.dat"},
         1,
         {{"Thank you for your order!!!", 1}}},
        {"N at \"Is this correct?\" empties the order and starts over",
         card_questions(jane) + place_order + order_line("STAR ATLAS", "3", "19.99") +
             Script{{"Enter your choice > ", "3\r"},
                    {"Enter product Name or Number:  ", "BINOCULARS\r"},
                    {"Is this correct? ", "N\r"}} +
             agreed_order,
         {"order_agreed.dat"},
         1,
         {{"Would you like to place an order? ", 2}}},
        {"n at the first question opens the menu",
         card_questions(jane) + Script{{"Would you like to place an order? ", "n\r"}} + two_lines +
             finish_order(),
         {"order_agreed.dat"},
         1,
         {{"Would you like to place an order? ", 1}}},
        {"N at the first question only puts it again",
         card_questions(jane) + Script{{"Would you like to place an order? ", "N\r"}} +
             agreed_order,
         {"order_agreed.dat"},
         1,
         {{"Would you like to place an order? ", 2}}},
        {"an empty product name goes back to the menu without a question",
         card_questions(jane) + place_order +
             Script{{"Enter your choice > ", "3\r"},
                    {"Enter product Name or Number:  ", "\r"},
                    {"Enter your choice > ", "Q\r"},
                    {"Press (Enter) to continue:", "\r"}},
         {},
         0,
         {{"Is this correct? ", 0}, {"Return, Order completed", 2}}},
        {"N to the agreement: the record has no agreement line; empty quantity and price",
         card_questions(jane, false) + place_order + order_line("STAR ATLAS", "", "") +
             finish_order(),
         {"order_not_agreed.dat"},
         1,
         {}},
        {"n at \"Do you want to create this order now?\" writes nothing",
         card_questions(jane) + place_order + two_lines +
             Script{{"Enter your choice > ", "Q\r"},
                    {"Do you want to create this order now? (Y/n) ", "n\r"},
                    {"Press (Enter) to continue:", "\r"}},
         {},
         0,
         {{"Thank you for your order!!!", 0}}},
        {"two orders one after the other give two records",
         card_questions(jane) + agreed_order + Script{{"Enter the Department #", "1\r"}} +
             back_to_product_menu + card_questions(jane, false) + place_order +
             order_line("STAR ATLAS", "", "") + finish_order(),
         {"order_agreed.dat", "order_not_agreed.dat"},
         2,
         {{"Thank you for your order!!!", 2}}},
        {"a 26th order line is refused and the 25 are kept",
         card_questions(jane) + full_order +
             Script{{"Enter your choice > ", "3\r"},
                    {"Your order is full: one order holds at most 25 products.", ""},
                    {"Press (Enter) to continue:", "\r"}} +
             finish_order(),
         {"order_full.dat"},
         1,
         {{"Enter product Name or Number:  ", 25}}},

        {"Enter at the name and at QUIT: back to the product menu",
         Script{{"", "5\r"},
                {"Press (Enter) to continue:", "\r"},
                {"Enter your name as it appears on the credit card", "\r"},
                {"QUIT and return to the menu (Y/n)  ", "\r"},
                {"Enter your Choice > ", "Q\r"}},
         {},
         0,
         {{"DEPARTMENT 1", 2}, {"Department Menu", 2}}},
        {"a 4-character name leads to QUIT; N there keeps the 4 characters in the field",
         Script{{"", "5\r"},
                {"Press (Enter) to continue:", "\r"},
                {"Enter your name as it appears on the credit card", "JANE\r"},
                {"QUIT and return to the menu (Y/n)  ", "N\r"},
                {"Enter your name as it appears on the credit card", " Q HOLDER\r"}} +
             from(card_questions(jane), "Enter your mailing address : ") + agreed_order,
         {"order_agreed.dat"},
         1,
         {}},
        {"y at QUIT after a short city asks again; y after a short card type leaves",
         Script{{"", "5\r"},
                {"Press (Enter) to continue:", "\r"},
                {"Enter your name as it appears on the credit card", "JANE Q HOLDER\r"},
                {"Enter your mailing address : ", "12 HARBOUR LANE\r"},
                {"Enter your City            : ", "ABC\r"},
                {"QUIT and return to the menu (Y/n)  ", "y\r"},
                {"Enter your City            : ", "D\r"},
                {"Enter your State           : ", "CV\r"},
                {"Zip Code                   : ", "01234\r"},
                {"What card are you using Visa, MasterCard,  ", "V\r"},
                {"QUIT and return to the menu (Y/n)  ", "y\r"},
                {"Enter your Choice > ", "Q\r"}},
         {},
         0,
         {{"Enter your City            : ", 2}, {"Enter the expiration date", 0}}},
        {"short card numbers lead to QUIT; different numbers to the retry, which empties both",
         up_to(card_questions(jane), number_prompt) +
             Script{{number_prompt, "4111\r"},
                    {"QUIT and return to the menu (Y/n)  ", "N\r"},
                    {number_prompt, "4111-1111-1111-1112\r"},
                    {"Reenter your number for verification : ", "41\r"},
                    {"QUIT and return to the menu (Y/n)  ", "N\r"},
                    {"Reenter your number for verification : ", "11-1111-1111-1113\r"},
                    {"Your credit card numbers did not agree", ""},
                    {"Would you like to enter them again (Y/n)  ", "\r"}} +
             from(card_questions(jane), number_prompt) + agreed_order,
         {"order_agreed.dat"},
         1,
         {{"Your credit card numbers did not agree", 1}}},
        {"N at the retry question leaves at once",
         up_to(card_questions(jane), number_prompt) +
             Script{{number_prompt, "4111-1111-1111-1111\r"},
                    {"Reenter your number for verification : ", "4111-1111-1111-9999\r"},
                    {"Would you like to enter them again (Y/n)  ", "N\r"},
                    {"Enter your Choice > ", "Q\r"}},
         {},
         0,
         {{"It is unlawful", 0}}},
        {"N to \"Is all of the above correct ?\" clears every answer and starts again",
         wrong_answers +
             from(card_questions(jane), "A BLANK response will exit you back to the menu") +
             agreed_order,
         {"order_agreed.dat"},
         1,
         {{"The following questions MUST be answered", 2}}},
    };
}

// Adds nothing to the base class; it gives the suite its name and carries the OrderCase that
// GetParam() returns.
class CardOrderCall : public ::testing::TestWithParam<OrderCase> {};

TEST_P(CardOrderCall, WritesTheRecordsAsLaidOut) {
    const OrderCase& k = GetParam();
    ShopBbs shop;
    Caller c = start_remote_door(shop.bbs);
    // A step that does not come as scripted ends the case here, since the checks below make sense
    // only for a call played to its end.
    ASSERT_TRUE(play(c, to_product_menu(1) + k.call + leave_store()));
    // The door has to be gone before its files are read, so that what is compared is the final
    // state.
    EXPECT_EQ(c.wait_exit(), 0);
    // Even an empty ccorder.dat fails this branch: an order that is not placed must not create the
    // file.
    if (k.records.empty()) {
        EXPECT_FALSE(file_exists(shop.order_file(1)));
    } else {
        std::string want;
        // For the case with two orders this gives order_agreed.dat followed by
        // order_not_agreed.dat, so the second record must be appended directly behind the first.
        for (const char* f : k.records) want += expected_file(f);
        EXPECT_EQ(read_file(shop.order_file(1)), want);
    }
    // The calls enter department 1 only, so an order file for department 2 would mean a record
    // went to the wrong place.
    EXPECT_FALSE(file_exists(shop.order_file(2)));
    EXPECT_EQ(count_of(shop.caller_log(), logged_order), k.log_lines);
    // Counts over the whole call, so text sent on the way in or out of the store is included in
    // the numbers.
    for (const auto& [text, n] : k.sent) EXPECT_EQ(count_of(c.sent(), text), n) << text;
}

// GoogleTest numbers these cases by their place in the list, so a case put in the middle changes
// the test names of those behind it. The description printed by PrintTo stays with its case.
INSTANTIATE_TEST_SUITE_P(Cases, CardOrderCall, ::testing::ValuesIn(order_cases()));

// The text the debug log holds after a prompt, up to the end of its line,
// without escape sequences.
std::string logged_answer(const std::string& log, const std::string& prompt) {
    // Only the first occurrence is looked at. If a prompt is put twice in a call, the answer to
    // the first is the one returned.
    size_t at = log.find(prompt);
    // A text that equals no expected answer, so a missing prompt fails the comparison and shows
    // why.
    if (at == std::string::npos) return "(no prompt)";
    at += prompt.size();
    // When no line end follows, find() gives npos and the length becomes huge; substr() then stops
    // at the end of the log, so an unfinished last line is still returned.
    std::string line = log.substr(at, log.find("\r\n", at) - at), plain;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\x1b') {
            plain += line[i];
            continue;
        }
        // An escape followed by '[' runs on to its closing letter, with digits and semicolons
        // between. For "\x1b[0m****" the index moves from the escape to '0', stops at 'm', and the
        // outer loop steps over it, leaving "****".
        if (i + 1 < line.size() && line[i + 1] == '[') {
            // Moves to the first character behind the '['. The cast in the loop below keeps bytes
            // above 127 from counting as negative where char is signed, which would make them look
            // like part of the sequence.
            i += 2;
            while (i < line.size() && uint8_t(line[i]) < 'A') ++i;
        } else {
            // Any other escape is taken as two characters long: this skips the second, and the
            // loop's own step moves past it.
            ++i;
        }
    }
    return plain;
}

TEST(CardOrder, CardDataStaysOutOfTheDebugLogAndNewOrderFilesAreTheOwners) {
    struct Case {
        const char* what;
        bool exists;
        mode_t mode;  // of ccorder.dat after the order
    };
    const Case cases[] = {
        {"a new ccorder.dat is made for its owner alone", false, 0600},
        {"an existing ccorder.dat keeps its mode", true, 0644},
    };
    // The name stays at its default, which the checks on the log and the record look for. The four
    // groups of the number and the expiry date all differ, so a leak of just one of them is found
    // and named.
    CardHolder holder;
    holder.number = "5413-7702-9158-3364";
    holder.expiry = "0829";
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ShopBbs shop;
        std::string orders = shop.order_file(1);
        if (k.exists) {
            write_file(orders, "AN EARLIER RECORD\r\n");
            // The mode of a newly created file depends on the umask of whoever runs the tests;
            // chmod() sets it outright, so 0644 is certain before the call.
            chmod(orders.c_str(), 0644);
        }
        // The environment setting is given to this door because the test reads DEBUG.OUT
        // afterwards.
        Caller c = start_remote_door(shop.bbs, {}, {"VEXDEBUG=on"});
        ASSERT_TRUE(
            play(c, to_product_menu(1) + card_questions(holder) + agreed_order + leave_store()));
        EXPECT_EQ(c.wait_exit(), 0);

        std::string log = read_file(shop.bbs.work_dir + "/DEBUG.OUT");
        // Shows first that the log really holds the caller's answers. Without this, an empty log
        // would pass the searches for digits below.
        ASSERT_NE(log.find("JANE Q HOLDER"), std::string::npos);
        // Searching group by group also catches a number that was logged in part or with its
        // hyphens dropped.
        for (const char* digits : {"5413", "7702", "9158", "3364", "0829"})
            EXPECT_EQ(log.find(digits), std::string::npos) << digits;
        // One star stands for each character typed, so the log still shows the length of an
        // answer: 4 for the expiry date.
        EXPECT_EQ(logged_answer(log, "(MMYY) : "), "****");
        // 16 digits and 3 hyphens make 19 characters, and the hyphens are masked too.
        EXPECT_EQ(logged_answer(log, "(NNNN-NNNN-NNNN-NNNN) : "), std::string(19, '*'));
        EXPECT_EQ(logged_answer(log, "for verification : "), std::string(19, '*'));
        // The caller sees the first entry as typed and the second as dots.
        EXPECT_NE(c.sent().find("5413-7702-9158-3364"), std::string::npos);
        // The dots must come right behind the sequence that ends the prompt's colours, so no typed
        // character can stand before them.
        EXPECT_NE(c.sent().find("for verification : \x1b[0m" + std::string(19, '.')),
                  std::string::npos);

        struct stat st;
        ASSERT_EQ(stat(orders.c_str(), &st), 0);
        // st_mode also holds the file type; the mask leaves the nine permission bits to compare.
        EXPECT_EQ(st.st_mode & 0777, k.mode);
        std::string record = read_file(orders);
        // "AN EARLIER RECORD" and its line end take 17 + 2 = 19 bytes, so the new record must
        // start at 19 when appended and at 0 in a new file. Overwriting the old record would give
        // 0 in both cases.
        EXPECT_EQ(record.find("JANE Q HOLDER\r\n"), k.exists ? 19u : 0u);
        // The masking applies to the log and the screen only: the record itself keeps the expiry
        // date and both entries of the number in full.
        EXPECT_NE(record.find("\r\n0829\r\n5413-7702-9158-3364\r\n5413-7702-9158-3364\r\n"),
                  std::string::npos);
    }
}

// The order is confirmed as usual and fails only when it is to be written, so this checks what the
// door does between the answer Y and its thanks.
TEST(CardOrder, AnOrderFileThatCannotBeWrittenEndsTheDoorWithNothingLogged) {
    ShopBbs shop;
    // Where the file should be, a directory: the append is refused.
    ASSERT_EQ(mkdir(shop.order_file(1).c_str(), 0755), 0);
    Caller c = start_remote_door(shop.bbs);
    ASSERT_TRUE(play(c, to_product_menu(1) + card_questions(jane) + place_order + two_lines +
                            Script{{"Enter your choice > ", "Q\r"},
                                   {"Do you want to create this order now? (Y/n) ", "Y\r"}}));
    // The door stops at this notice before it ends, so the key below must be sent before its exit
    // can be waited for.
    ASSERT_TRUE(c.expect("(15 second delay) Press (Enter):"));
    c.type_local("\r");
    // Tells this end apart from a normal call and from a lost carrier, which both exit with 0.
    EXPECT_EQ(c.wait_exit(), 99);
    // The spaces on both sides make 5 the whole number, so a code such as 52 would not match.
    EXPECT_NE(read_file(shop.bbs.work_dir + "/$door.err").find(" Runtime error: 5 "),
              std::string::npos);
    // Ties the log line to a successful write: if it were logged before the append, it would
    // already be there when the file is refused.
    EXPECT_EQ(count_of(shop.caller_log(), logged_order), 0);
    EXPECT_EQ(c.sent().find("Thank you for your order!!!"), std::string::npos);
}

// The caller hangs up at a prompt of the dialogue: the door ends as after
// any carrier loss, with no order written.
struct HangUpCase {
    const char* what;
    Script call;  // from the product menu of department 1, up to the prompt
};

void PrintTo(const HangUpCase& k, std::ostream* os) {
    *os << k.what;
}

// Every script ends on a step that types no Enter, so the last prompt is still unanswered, or the
// last text still on its way, when the line drops.
std::vector<HangUpCase> hang_up_cases() {
    const Script questions = card_questions(jane);
    // With two finished lines the order has something to write, so a missing file in these cases
    // is due to the hang-up and not to an empty order. The last case goes furthest: a Y without
    // Enter must not count as consent.
    const Script some_lines = questions + place_order + two_lines;
    return {
        {"at the name", Script{{"", "5\r"},
                               {"Press (Enter) to continue:", "\r"},
                               {"Enter your name as it appears on the credit card", "JA"}}},
        {"at the QUIT question", Script{{"", "5\r"},
                                        {"Press (Enter) to continue:", "\r"},
                                        {"Enter your name as it appears on the credit card", "\r"},
                                        {"QUIT and return to the menu (Y/n)  ", ""}}},
        {"while typing the card number again",
         up_to(questions, "Reenter your number for verification : ") +
             Script{{"Reenter your number for verification : ", "4111-11"}}},
        {"at the retry question",
         up_to(questions, number_prompt) +
             Script{{number_prompt, "4111-1111-1111-1111\r"},
                    {"Reenter your number for verification : ", "4111-1111-1111-9999\r"},
                    {"Would you like to enter them again (Y/n)  ", ""}}},
        {"at \"Is all of the above correct ?\"",
         up_to(questions, "Is all of the above correct ? ") +
             Script{{"Is all of the above correct ? ", ""}}},
        {"at the first question of the order menu",
         questions + Script{{"Would you like to place an order? ", ""}}},
        {"at the quantity", questions + place_order +
                                Script{{"Enter your choice > ", "3\r"},
                                       {"Enter product Name or Number:  ", "LENS CAP\r"},
                                       {"Is this correct? ", "\r"},
                                       {"Enter Quantity: ", "2"}}},
        {"at \"Is this correct?\"", questions + place_order +
                                        Script{{"Enter your choice > ", "3\r"},
                                               {"Enter product Name or Number:  ", "LENS CAP\r"},
                                               {"Is this correct? ", ""}}},
        {"while the order is reviewed",
         some_lines + Script{{"Enter your choice > ", "4\r"}, {"Here is your order ", ""}}},
        {"at the order menu with lines", some_lines + Script{{"Enter your choice > ", ""}}},
        {"at the order's confirmation",
         some_lines + Script{{"Enter your choice > ", "Q\r"},
                             {"Do you want to create this order now? (Y/n) ", "Y"}}},
    };
}

// A suite of its own, because it takes a different parameter type from CardOrderCall.
class CardOrderHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(CardOrderHangUp, EndsTheDoorWithNoOrderWritten) {
    ShopBbs shop;
    Caller c = start_remote_door(shop.bbs);
    // No leave_store() here: the script must stop at the prompt under test, with the caller still
    // in the dialogue.
    ASSERT_TRUE(play(c, to_product_menu(1) + GetParam().call));
    c.hang_up();
    // A lost carrier is an orderly end for the door, not an error, even from deep inside the
    // order.
    EXPECT_EQ(c.wait_exit(), 0);
    // The door must still write what the host expects from it, although the caller can no longer
    // leave through the menus.
    EXPECT_TRUE(shop.host_files_written());
    // Makes sure the door ended because it noticed the hang-up; an exit for another reason could
    // also leave no order behind.
    EXPECT_NE(shop.caller_log().find("Carrier Lost ..."), std::string::npos);
    EXPECT_FALSE(file_exists(shop.order_file(1)));
    EXPECT_EQ(count_of(shop.caller_log(), logged_order), 0);
}

// The prefix differs from that of the order cases, so a test filter on Prompts runs the hang-ups
// alone.
INSTANTIATE_TEST_SUITE_P(Prompts, CardOrderHangUp, ::testing::ValuesIn(hang_up_cases()));

}  // namespace
