// Display files: variants, the block reader, macros, paging with every
// "More:" answer, plain files, and the flagged-files answer.
#include "callerio/display.h"

#include <gtest/gtest.h>

#include "callerio/console.h"
#include "callerio/input.h"
#include "callerio/output.h"
#include "host/door_state.h"
#include "host/logs.h"
#include "platform/screen.h"
#include "platform/wait.h"
#include "sysop/node_list.h"
#include "sysop/sysop_keys.h"
#include "tests/support/prompt_door.h"

// Drives the display, paging, prompt and flagging functions through the door's globals and
// compares the text a ShownText collected. A test sets door, line_counter, cmdline or
// flagged_files, supplies answers through type_ahead or console_push_key, makes the call and then
// looks at the text and the globals left behind. Because that state is shared, the fixture resets
// it before and after a test, and table-driven tests that change it call reset_prompt_door again
// for each case. The files shown are written to scratch directories.
class Display : public ::testing::Test {
   protected:
    void SetUp() override { reset_prompt_door(); }
    void TearDown() override { reset_prompt_door(); }
    ScratchDir dir;
    std::string file(const std::string& name, const std::string& bytes) {
        write_file(dir.file(name), bytes);
        return dir.file(name);
    }
};

// Gives "L01", "L02" and so on. Adding 100 and dropping the first digit keeps two digits (7
// becomes "107", then "07"), so a search for one line cannot match part of another. Counts above
// 99 would repeat numbers.
static std::string numbered_lines(int count) {
    std::string s;
    for (int i = 1; i <= count; ++i) ((s += 'L') += std::to_string(100 + i).substr(1)) += "\r\n";
    return s;
}

// The graphics variant adds G to the name and the language adds its extension. With ANSI,
// MENUG.SPA wins over MENUG, and MENUG over MENU. Without ANSI the G files are passed over even
// when nothing else exists.
TEST_F(Display, PicksTheGraphicsAndLanguageVariant) {
    struct Case {
        std::vector<std::string> present;
        bool ansi;
        const char* language;
        const char* shown;
    };
    const Case cases[] = {
        {{"MENU", "MENUG", "MENUG.SPA"}, true, ".SPA", "MENUG.SPA"},
        {{"MENU", "MENUG", "MENUG.SPA"}, false, ".SPA", "MENU"},
        {{"MENU", "MENU.SPA", "MENUG.SPA"}, false, ".SPA", "MENU.SPA"},
        {{"MENU", "MENUG"}, true, ".SPA", "MENUG"},
        {{"MENU", "MENUG"}, true, "", "MENUG"},
        {{"MENU"}, true, ".SPA", "MENU"},
        {{"MENUG"}, false, "", ""},
        {{}, true, "", ""},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        ScratchDir bbs;
        // Each file holds its own name, so the shown text tells which variant was picked.
        for (const auto& name : c.present) write_file(bbs.file(name), name);
        door.ansi_graphics = c.ansi;
        door.language = c.language;
        ShownText shown;
        display_file(bbs.file("MENU"));
        // With ANSI on, a colour reset precedes the file. An empty expected name means no file was
        // found, and then not even the reset is sent.
        std::string want = *c.shown ? std::string(c.ansi ? "\x1b[0m" : "") + c.shown : "";
        EXPECT_EQ(shown.text(), want) << c.shown << " ansi " << c.ansi;
    }
}

TEST_F(Display, ALongLineWithoutCrArrivesWhole) {
    std::string line;
    // 300 characters exceed both a Text<255> and two 128-byte pieces. The running alphabet would
    // reveal a character lost or doubled where pieces join.
    for (int i = 0; i < 300; ++i) line += char('a' + i % 26);
    ShownText shown;
    display_file(file("LONG", line));
    EXPECT_EQ(shown.text(), line);
}

TEST_F(Display, LineEndsAndTheLastUnterminatedLine) {
    ShownText shown;
    // LF followed by CR also counts as one line end and comes out as CR LF, while the last line
    // gets no line end of its own.
    display_file(file("ENDS", "one\r\ntwo\n\rthree"));
    EXPECT_EQ(shown.text(), "one\r\ntwo\r\nthree");
}

TEST_F(Display, CtrlZEndsTheFile) {
    ShownText shown;
    // Ctrl-Z stops the file in mid-line: "half" is still shown, without a line end. The letter
    // after \x1a must not be a hex digit, or the compiler would read it as part of the escape.
    display_file(file("CTRLZ", "shown\r\nhalf\x1ahidden\r\n"));
    EXPECT_EQ(shown.text(), "shown\r\nhalf");
}

TEST_F(Display, ClearScreenAtALineStartBeginsANewPage) {
    struct Case {
        const char* first_line;
        int want_counter;
    };
    static const Case cases[] = {
        {"\x1b[2JTitle", 1},  // cleared: counter 0, then one line end
        {"\x1b[uBack", 1},    // restore cursor
        {"x\x1b[2JNot", 21},  // not at the start: counts on
        {"\x1b[2", 21},       // too short
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        ScratchDir bbs;
        write_file(bbs.file("SCREEN"), std::string(c.first_line) + "\r\n");
        // Without a clear the one line end takes the counter from 20 to 21; a clear at the line
        // start sets it to 0 first, which gives 1.
        line_counter = 20;
        display_file(bbs.file("SCREEN"));
        // The message skips the first byte, which is ESC in three of the four cases.
        EXPECT_EQ(line_counter, c.want_counter) << c.first_line + 1;
    }
}

TEST_F(Display, ClearScreenGivesAFullPageBeforeMore) {
    // If the clear did not restart the count, "More:" would come after L04, when the counter
    // reaches 24. Counting from 0, it comes after L24.
    line_counter = 20;
    type_ahead = "N\r";
    ShownText shown;
    display_file(file("CLEARS", "\x1b[2J" + numbered_lines(40)));
    std::string out = shown.text();
    EXPECT_NE(out.find("L24\r\n"), std::string::npos);
    EXPECT_EQ(out.find("L25"), std::string::npos);
    EXPECT_EQ(count_of(out, " left) "), 1);
}

// A file that clears the screen while the status line is in use: the
// sysop's two rows are back by the time the first "More:" waits, and the
// caller is sent the same bytes as with no status line at all.
static std::string status_rows_at_prompt;
// Runs whenever the door is about to block, but acts on the first call alone. A dump of two rows
// is never empty, so a non-empty string marks that the look has been taken. The pushed N and Enter
// then end the prompt.
static void look_and_answer_no() {
    if (!status_rows_at_prompt.empty()) return;
    status_rows_at_prompt = screen_dump_rows(24, 25);
    type_ahead.clear();
    console_push_key('N');
    console_push_key('\r');
}

TEST_F(Display, StatusRowsComeBackAtOnceWhenAFileClearsTheScreen) {
    std::string sent[2];
    // The order matters: the checks after the loop need the status line that the second pass
    // leaves on.
    for (bool status_line : {false, true}) {
        reset_prompt_door();
        screen_reset();
        door.ansi_graphics = true;
        // With the display flag off, show_status_line would blank the local screen instead of
        // drawing the rows.
        set_sys_text(door.pcb_sys, pcbsys::display_flag, 2, "-1");
        if (status_line) init_status_line();
        status_rows_at_prompt.clear();
        wait_set_before_block(look_and_answer_no);
        ShownText shown;
        display_file(file("CLEARS", "\x1b[2J" + numbered_lines(40)));
        sent[status_line] = shown.text();
        // Taken out before the checks, as the hook would otherwise push keys into later waits.
        wait_set_before_block(nullptr);
        EXPECT_EQ(status_rows_at_prompt.find("(Home)=Help") != std::string::npos, status_line)
            << status_rows_at_prompt;
    }
    EXPECT_EQ(sent[0], sent[1]);

    // The store's own clear screen.
    clear_screen();
    EXPECT_NE(screen_dump_rows(25, 25).find("(Home)=Help"), std::string::npos);
    std::string blank;
    for (int i = 0; i < 23; ++i) blank += "||\n";
    EXPECT_EQ(screen_dump_rows(1, 23), blank);
}

TEST_F(Display, MacrosAreReplacedInOrder) {
    door.first_name = "JOHN";
    door.caller_name = "JOHN DOE";
    set_minutes_left(25);
    // The field is five wide and its trailing blank is kept, hence "[2400 ]" in the expected text.
    set_sys_text(door.pcb_sys, pcbsys::connect_speed, 5, "2400 ");
    set_sys_text(door.pcb_sys, pcbsys::port_speed, 5, "19200");
    // The port is counted from 0, so 1 is shown to the caller as 2.
    door.com_port = 1;
    door.result_file = "C:\\PCB\\RESULT";
    door.system_dir = "C:\\PCB";
    door.scratch_file = "SCRATCH.1";
    door.mail_file = "MAIL.1";
    door.dat.sysop_name = "SYSOP JANE";
    door.dat.node_text = "3";
    door.user.bytes[userrec::conference_number] = 7;
    struct Case {
        const char* line;
        const char* want;
    };
    // Names must match in capitals: "$first$" and "$Name$" stay as they are, as do stray dollar
    // signs. The lone $ in the value of $@$ is left alone too.
    static const Case cases[] = {
        {"Hello $FIRST$, you have $TIME$ minutes", "Hello JOHN, you have 25 minutes"},
        {"[$C$][$B$][$N$]", "[2400 ][19200][2]"},
        {"$R$ $@$", "C:\\PCB\\RESULT @C:\\PCB\\$DOOR.NAM"},
        {"$SCRATCH$ $MAIL$ $SYSOP$", "SCRATCH.1 MAIL.1 SYSOP JANE"},
        {"$NAME$ in $CONF$ on $NODE$", "JOHN DOE in 7 on 3"},
        {"$first$ $Name$ $ $$", "$first$ $Name$ $ $$"},
        {"no macro here", "no macro here"},
    };
    for (const auto& c : cases) {
        Text<255> line = c.line;
        expand_macros(line);
        EXPECT_EQ(line.str(), c.want) << c.line;
    }
    // A value holding a later macro is replaced again by that macro.
    door.first_name = "$NAME$";
    Text<255> line = "$FIRST$";
    expand_macros(line);
    EXPECT_EQ(line.str(), "JOHN DOE");
}

TEST_F(Display, MacroValuesAreCutTo65AndLinesTo255) {
    door.result_file = std::string(50, 'r');
    // 100 letters go in and 65 come out.
    door.dat.sysop_name = std::string(100, 's');
    Text<255> line = "$SYSOP$";
    expand_macros(line);
    EXPECT_EQ(line.str(), std::string(65, 's'));
    // 200 dashes and a value of 65 would make 265 characters; the line stops at 255, so 55 letters
    // of the value remain.
    const std::string long_line = std::string(200, '-') + "$SYSOP$";
    line = long_line;
    expand_macros(line);
    EXPECT_EQ(line.length(), 255);
}

TEST_F(Display, MacrosInADisplayedFile) {
    door.first_name = "JOHN";
    set_minutes_left(25);
    ShownText shown;
    display_file(file("HELLO", "Hello $FIRST$, you have $TIME$ minutes\r\n"));
    EXPECT_EQ(shown.text(), "Hello JOHN, you have 25 minutes\r\n");

    // A macro wherever the line's scan meets it (first byte, inside a run of
    // sixteen or of eight, the last bytes before the 128-byte piece, across
    // the file's 32 KiB blocks), and lines without one beside it.
    std::string bytes, want;
    // The last position, 120, puts the seven bytes of the macro at 120 to 126, just inside the
    // first 128-byte piece. The plain line after each one shows that the scan recovers.
    for (int at : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 100, 105, 108, 112, 113, 114, 117, 120}) {
        bytes += std::string(size_t(at), '.') + "$FIRST$\r\nplain\r\n";
        want += std::string(size_t(at), '.') + "JOHN\r\nplain\r\n";
    }
    // Whole lines of 80 bytes fill the block as far as they fit below byte 32765. The lines above
    // take 1332 bytes, so 392 lines go in and bring the total to 32692.
    while (bytes.size() + 80 < 32768 - 3) {
        bytes += std::string(78, 'x') + "\r\n";
        want += std::string(78, 'x') + "\r\n";
    }
    // Pads to exactly 32765 bytes, here with 71 x and a line end, so "$FI" ends one block and
    // "RST$" begins the next. The subtraction is unsigned: after a change to the positions above,
    // at least two bytes must still be left here.
    const std::string pad = std::string(32768 - 3 - bytes.size() - 2, 'x') + "\r\n";
    bytes += pad;
    want += pad;
    bytes += "$FIRST$ over the block's end\r\n";
    want += "JOHN over the block's end\r\n";
    ShownText all;
    line_counter = -30000;  // non-stop
    display_file(file("EVERYWHERE", bytes));
    EXPECT_EQ(all.text(), want);
}

// 60 lines, the counter at 1 as after an input, and the answers typed ahead.
TEST_F(Display, EveryMoreAnswer) {
    struct Case {
        const char* name;
        int page_length;
        const char* answers;
        const char* last_shown;
        // nullptr means that nothing is held back and all 60 lines appear.
        const char* first_hidden;
        int prompts;
        const char* flagged;
    };
    static const Case cases[] = {
        {"N stops", 23, "N\r", "L23", "L24", 1, ""},
        {"NO stops", 23, "no\r", "L23", "L24", 1, ""},
        {"NS runs on", 23, "ns\r", "L60", nullptr, 1, ""},
        {"Y and Enter page on", 23, "Y\r\r", "L60", nullptr, 2, ""},
        {"Yes then N", 23, "yes\rn\r", "L46", "L47", 2, ""},
        {"other asks again", 23, "x\r?\rn\r", "L23", "L24", 3, ""},
        {"F with names flags them", 23, "f a.zip b.zip\rn\r", "L23", "L24", 2, "A.ZIP B.ZIP"},
        {"F alone asks for names", 23, "f\rc.zip\rn\r", "L23", "L24", 2, "C.ZIP"},
        {"page length 10: never", 10, "", "L60", nullptr, 0, ""},
        {"page length 11 pages", 11, "n\r", "L11", "L12", 1, ""},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        ScratchDir bbs;
        write_file(bbs.file("PAGES"), numbered_lines(60));
        door.user.bytes[userrec::page_length] = uint8_t(c.page_length);
        type_ahead = c.answers;
        ShownText shown;
        display_file(bbs.file("PAGES"));
        std::string out = shown.text();
        EXPECT_NE(out.find(std::string(c.last_shown) + "\r\n"), std::string::npos) << c.name;
        if (c.first_hidden) {
            EXPECT_EQ(out.find(c.first_hidden), std::string::npos) << c.name;
        }
        EXPECT_EQ(count_of(out, "(60 left) "), c.prompts) << c.name;
        EXPECT_EQ(flagged_files.str(), c.flagged) << c.name;
        // Nothing left over proves that the prompts took exactly the answers given.
        EXPECT_TRUE(type_ahead.empty()) << c.name;
    }
}

TEST_F(Display, MoreKeepsStackedCommands) {
    // One above the page length of 23, so the call does prompt and reads the "y".
    line_counter = 24;
    // Commands still waiting to be carried out. The prompt reads its answer through the same
    // globals and has to put these back.
    cmdline = "2 3";
    par = "1";
    parn = 1;
    type_ahead = "y\r";
    EXPECT_FALSE(more_check());
    EXPECT_EQ(cmdline.str(), "2 3");
    EXPECT_EQ(par.str(), "1");
    EXPECT_EQ(parn, 1);
    EXPECT_EQ(line_counter, 1);
}

TEST_F(Display, MoreSaysStopWhenAbortedOrGone) {
    // 2000 marks aborted output, so the answer is "stop" without a prompt.
    line_counter = 2000;
    EXPECT_TRUE(more_check());
    reset_prompt_door();
    door.logged_off = true;
    EXPECT_TRUE(more_check());
    reset_prompt_door();
    // In non-stop mode a counter far past the page, but below the abort mark, neither prompts nor
    // stops.
    door.nonstop_param = true;
    line_counter = 500;
    EXPECT_FALSE(more_check());
}

TEST_F(Display, NothingIsShownAfterAbortedOutputOrForAMissingFile) {
    std::string name = file("THERE", "text\r\n");
    line_counter = 2000;
    ShownText shown;
    display_file(name);
    // Back to a normal count, so that the missing file and not the aborted state is what keeps the
    // next two calls silent.
    line_counter = 1;
    display_file(dir.file("MISSING"));
    display_plain_file(dir.file("MISSING"));
    EXPECT_EQ(shown.text(), "");
}

TEST_F(Display, PlainFileShowsALeadingSemicolonAsABlank) {
    ShownText shown;
    // The semicolon is replaced in the first column alone: the one in "last;" stays. Macros are
    // not expanded in a plain file.
    display_plain_file(file("CLOSING", ";Note\r\n;\r\nplain $FIRST$\r\nlast;"));
    EXPECT_EQ(shown.text(), " Note\r\n \r\nplain $FIRST$\r\nlast;");
}

// The typed words must not survive as a command, so both cmdline and par end up empty, and the
// counter starts a new page at 1.
TEST_F(Display, PressEnterThrowsTheAnswerAway) {
    cmdline = "OLD";
    par = "P";
    type_ahead = "words typed\r";
    press_enter();
    EXPECT_TRUE(cmdline.empty());
    EXPECT_TRUE(par.empty());
    EXPECT_EQ(line_counter, 1);
}

TEST_F(Display, PromptsNeverReachTheDebugLog) {
    type_ahead = "answer\r";
    ShownText shown;
    prompt_line("Question:", "(Enter)=none? ");
    EXPECT_EQ(cmdline.str(), "ANSWER");
    // The log is open again after the prompt, so the empty text below means that the prompt held
    // its own output back, not that logging had ended.
    EXPECT_TRUE(door.debug_log_open);
    EXPECT_EQ(shown.text(), "");
}

// One key press with the state of both copies before and after it; in each row of the table one of
// the two changes.
struct PromptSwitch {
    uint8_t scan;  // Alt-F or Alt-P pressed while the prompt waits
    bool log_before, printer_before;
    bool log_after, printer_after;
};

// The sysop's Alt-F and Alt-P act on the real switches even while a prompt
// keeps its own text out of the copies: the prompt puts back only what it
// turned off itself.
TEST_F(Display, SwitchesPressedDuringAPromptStay) {
    const PromptSwitch cases[] = {
        {0x21, true, false, false, false},  // the log is closed and stays closed
        {0x21, false, false, true, false},  // the log is opened and stays open
        {0x19, false, true, false, false},  // the printer copy goes off
        {0x19, false, false, false, true},  // the printer copy comes on
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        ShownText shown;
        if (!c.log_before) close_debug_log();
        printer_echo = c.printer_before;
        // The prompt reads 0 and then the scan code, which acts as a sysop key; the Enter pushed
        // next ends the prompt.
        console_push_key(0, c.scan);
        console_push_key('\r');
        prompt_line("Question:", "(Enter)=none? ");
        EXPECT_EQ(door.debug_log_open, c.log_after) << "scan " << int(c.scan);
        EXPECT_EQ(printer_echo, c.printer_after) << "scan " << int(c.scan);
        printer_echo = false;
        disp("after");
        // Checks the log by its effect and not just by its flag: "after" arrives if the log is
        // really open, and the prompt's own text is missing in either case.
        EXPECT_EQ(shown.text(), c.log_after ? "after" : "") << "scan " << int(c.scan);
    }
}

// Names already in cmdline are taken without a question and added to the list; an empty cmdline
// brings the prompt. U, given either way, empties the list, and a bare Enter leaves it alone.
TEST_F(Display, FlagFilesForms) {
    struct Case {
        const char* before;
        const char* cmdline;
        const char* typed;
        const char* after;
        bool asked;
    };
    static const Case cases[] = {
        {"", "A.ZIP", "", "A.ZIP", false},
        {"A.ZIP", "B.ZIP C.ZIP", "", "A.ZIP B.ZIP C.ZIP", false},
        {"A.ZIP", "U", "", "", false},
        {"A.ZIP", "", "u\r", "", true},
        {"A.ZIP", "", "\r", "A.ZIP", true},
        {"", "", "d.zip\r", "D.ZIP", true},
    };
    for (const auto& c : cases) {
        reset_prompt_door();
        flagged_files = c.before;
        cmdline = c.cmdline;
        type_ahead = c.typed;
        ShownText shown;
        flag_files();
        std::string out = shown.text();
        EXPECT_EQ(flagged_files.str(), c.after) << c.cmdline << c.typed;
        EXPECT_TRUE(cmdline.empty());
        EXPECT_EQ(out.find("Filename(s) to flag: (U)nflag, (Enter)=none? ") != std::string::npos,
                  c.asked)
            << c.cmdline << c.typed;
        bool listed =
            out.find(std::string("Flagged files: ") + c.before + "\r\n") != std::string::npos;
        // The current list is shown just before the question, and only if it holds something.
        EXPECT_EQ(listed, c.asked && *c.before) << c.cmdline << c.typed;
    }
}

TEST_F(Display, FlaggedFilesAreCutAt255) {
    flagged_files = std::string(250, 'x');
    cmdline = "ABCDEFGH";
    flag_files();
    // 250 characters, a blank and four letters make 255; the rest of the name is dropped.
    EXPECT_EQ(flagged_files.str(), std::string(250, 'x') + " ABCD");
}

// A full list is shown whole, not cut with its heading to one short text.
TEST_F(Display, AFullListIsShownWhole) {
    // The list is a full 255 characters, and the heading adds 15, so the line of 270 would not fit
    // in one Text<255>.
    std::string list(250, 'x');
    list += " ABCD";
    flagged_files = list;
    type_ahead = "\r";
    ShownText shown;
    flag_files();
    EXPECT_NE(shown.text().find("Flagged files: " + list + "\r\n"), std::string::npos);
}
