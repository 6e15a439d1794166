// store/card_order.cpp - the credit-card order: name, address, card type,
// expiry and card number (twice), each too-short answer offering the way
// back, the notice and the two yes/no questions, then the order menu and the
// caller-log line; refused before the questions when the store's order key
// is unusable, the answers wiped however it ends. Owns quit_answer.
#include "store/card_order.h"

#include "callerio/display.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "store/order_entry.h"
#include "store/store.h"

Text<1> quit_answer;

// What comes before a question's prompt, the first time and when it is put
// again after the QUIT question.
enum class Lead { clear_screen, newline, nothing };

struct Question {
    Lead first;
    Lead again;
    Text<20> (*colour)();
    bool own_line = false;  // the answer is typed on the line below the prompt
    int shortest;
    bool quit_any_case = false;  // y quits as well as Y
    bool echo = true;            // false: a dot for each character
    bool secret = false;         // kept out of the debug log and the printer copy
    bool emptied = false;        // the field starts empty each time it is put
};

// True when the caller leaves: Y or Enter (also y where any case counts), or
// the call has ended.
static bool quit_question(bool any_case) {
    newline();
    quit_answer.clear();
    disp(color_yellow() + "QUIT and return to the menu (Y/n)  ");
    Text<255> answer;
    get_input(answer, 1);
    quit_answer = answer;
    if (door.logged_off) return true;
    Text<40> a = any_case ? upper_copy(quit_answer) : Text<40>(quit_answer);
    return a == "Y" || a.empty();
}

// Puts the question until the answer is long enough; false when the caller
// quits or the call ends. The field's earlier text is shown and can be edited.
template <int N>
static bool ask(Text<N>& field, std::string_view prompt, const Question& q) {
    Lead lead = q.first;
    for (;;) {
        if (lead == Lead::clear_screen) clear_screen();
        if (lead == Lead::newline) newline();
        if (q.emptied) field.clear();
        Text<255> shown = q.colour();
        shown += prompt;
        if (q.own_line)
            displn(shown);
        else
            disp(shown);
        Text<255> answer = field;
        log_secret_mode = q.secret;
        line_input(answer, N, q.echo);
        log_secret_mode = false;
        field = answer;
        answer.wipe();
        if (door.logged_off) return false;
        if (field.length() >= q.shortest) return true;
        if (quit_question(q.quit_any_case)) return false;
        lead = q.again;
    }
}

static const Question name_question = {.first = Lead::clear_screen,
                                       .again = Lead::clear_screen,
                                       .colour = color_yellow,
                                       .own_line = true,
                                       .shortest = 5};
static Question typed_after(int shortest) {
    return {
        .first = Lead::newline, .again = Lead::newline, .colour = color_cyan, .shortest = shortest};
}
static const Question card_type_question = {.first = Lead::newline,
                                            .again = Lead::nothing,
                                            .colour = color_cyan,
                                            .own_line = true,
                                            .shortest = 2,
                                            .quit_any_case = true};
static const Question expiry_question = {.first = Lead::newline,
                                         .again = Lead::newline,
                                         .colour = color_cyan,
                                         .shortest = 2,
                                         .secret = true};
static const Question card_number_question = {.first = Lead::newline,
                                              .again = Lead::newline,
                                              .colour = color_green,
                                              .shortest = 5,
                                              .secret = true,
                                              .emptied = true};
static const Question number_again_question = {.first = Lead::newline,
                                               .again = Lead::nothing,
                                               .colour = color_white,
                                               .shortest = 5,
                                               .echo = false,
                                               .secret = true};

// The card number twice: the second entry is echoed as dots and must match.
static bool ask_card_number() {
    CardOrder& o = card_order;
    for (;;) {
        o.card_number_again.clear();
        if (!ask(o.card_number,
                 "Enter your Credit card Number (NNNN-NNNN-NNNN-NNNN) : ", card_number_question))
            return false;
        if (!ask(o.card_number_again,
                 "               Reenter your number for verification : ", number_again_question))
            return false;
        if (o.card_number == o.card_number_again) return true;
        newline();
        displn(color_white() + "Your credit card numbers did not agree");
        displn(color_white() + "Would you like to enter them again (Y/n)  ");
        quit_answer.clear();
        Text<255> answer;
        get_input(answer, 1);
        quit_answer = answer;
        if (door.logged_off) return false;
        if (quit_answer != "Y" && !quit_answer.empty()) return false;
    }
}

// Every question in its order; false when the caller left or the call ended.
static bool ask_card_holder() {
    CardOrder& o = card_order;
    Text<255> card_prompt = "What card are you using " + store_config.card_list + " ";
    return ask(o.holder_name, "Enter your name as it appears on the credit card", name_question) &&
           ask(o.holder_address, "Enter your mailing address : ", typed_after(5)) &&
           ask(o.holder_city, "Enter your City            : ", typed_after(4)) &&
           ask(o.holder_state, "Enter your State           : ", typed_after(2)) &&
           ask(o.holder_zip, "Zip Code                   : ", typed_after(2)) &&
           ask(o.card_type, card_prompt, card_type_question) &&
           ask(o.expiry, "Enter the expiration date on your card (MMYY) : ", expiry_question) &&
           ask_card_number();
}

static void show_notice() {
    newline();
    show_centred(color_red(), "It is unlawful to use a credit card that is not yours. All unlawful",
                 79);
    show_centred(color_red(), " use of a credit card will be reported to the proper Authorities.",
                 79);
    newline();
    disp(color_white());
}

// However the dialogue is left, the card answers do not stay behind.
struct AnswersWipedAtEnd {
    ~AnswersWipedAtEnd() { wipe_card_answers(); }
};

// A store whose order key is there but unusable takes no card order: the
// caller is told before typing anything, the caller log says why.
static bool order_key_refuses() {
    if (load_order_key() != OrderKey::unusable) return false;
    make_log_entry("Card order refused: " + Text<60>(order_key_trouble()), false);
    clear_screen();
    newline();
    newline();
    displn(color_red() + "Sorry, credit card orders cannot be taken at the moment.");
    displn(color_white() + "The sysop has been told; please try again later.");
    newline();
    press_enter();
    return true;
}

void credit_card_order() {
    if (order_key_refuses()) return;
    AnswersWipedAtEnd wiped;
    for (;;) {
        clear_screen();
        quit_requested = false;
        newline();
        newline();
        card_order = CardOrder{};
        quit_answer.clear();
        displn(color_white() + "The following questions MUST be answered");
        displn(color_white() + "A BLANK response will exit you back to the menu");
        newline();
        newline();
        press_enter();
        if (door.logged_off || !ask_card_holder()) return;
        show_notice();
        card_order.agreed = true;
        ask_yes_no("Do you agree with the above ? ", true);
        if (door.logged_off) return;
        if (upper_copy(par) == "N") card_order.agreed = false;
        ask_yes_no("Is all of the above correct ? ", true);
        if (door.logged_off) return;
        if (upper_copy(par) != "N") break;
    }

    assign_handle_text(order_file,
                       store_config.departments[current_department].directory + "ccorder.dat");
    clear_screen();
    do order_menu();
    while (!quit_requested && !door.logged_off);
    // Above 0 only when the record was written.
    if (order_line_count > 0) {
        make_log_entry(door.caller_name + " Entered a Credit Card Order", false);
        newline();
        newline();
        displn(color_red() + "Thank you for your order!!!");
    }
    press_enter();
}
