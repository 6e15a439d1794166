// tests/sysop/order_desk_test.cpp - corvane-orders run as the sysop runs it:
// keygen's files and modes, and list, show, export, done and purge over a
// store whose order files hold plain records, sealed ones and damaged lines;
// a protected key with the right and a wrong passphrase, a missing key, the
// arguments in another order; the card masks; purge while doors append.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "store/order_record.h"
#include "sysop/order_desk.h"
#include "tests/support/fixtures.h"
#include "tests/support/store_calls.h"
#include "tests/support/tmux_screen.h"

namespace {

// The code stays -1 unless the desk ran to a normal exit. Codes 250 and 251 come from the forked
// child itself, when a redirection or the exec failed, so they never mean an answer from the desk.
struct DeskResult {
    int code = -1;
    std::string out, err;
};

// corvane-orders with these arguments and environment (HOME and
// XDG_CONFIG_HOME as given), no terminal, `input` on its standard input.
DeskResult run_desk(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    const std::string& input = "") {
    // Input and output go through files and not pipes, so the parent can wait for the exit first
    // and read afterwards, however much the desk prints. The directory must outlive the two reads
    // at the end.
    ScratchDir io;
    write_file(io.file("in"), input);
    std::vector<std::string> argv_s = {CORVANE_ORDERS_PATH};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    // The child's environment is built from nothing: only the given entries, PATH and the
    // sanitizer options reach it. The HOME of whoever runs the tests therefore can't leak in and
    // change where keys are looked for.
    std::vector<std::string> env_s = env;
    if (const char* path = getenv("PATH")) env_s.push_back(std::string("PATH=") + path);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* v = getenv(name)) env_s.push_back(std::string(name) + "=" + v);
    // These arrays hold pointers into the strings of argv_s and env_s, so neither vector may grow
    // or change after this point. The closing null pointers are what execve needs to find the end
    // of each list.
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string in = io.file("in"), out = io.file("out"), err = io.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no terminal to ask on
        // The child leaves with _exit, which skips the exit handlers and the stdio buffers it
        // inherited from the test process; with exit the test's pending output could appear twice.
        if (!freopen(in.c_str(), "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
            !freopen(err.c_str(), "w", stderr))
            _exit(250);
        execve(argv[0], argv.data(), envp.data());
        _exit(251);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    DeskResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

// Each round drops the CR of the first pair found and searches again from the start, so "\r\r\n"
// ends as "\n" too. A CR with no LF after it stays.
std::string to_lf(std::string text) {
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return text;
}

// The search moves on by one character after a hit, so overlapping hits count: "aa" is found twice
// in "aaa".
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A shop with its key pair made by keygen, and order files of both kinds.
class Desk : public ::testing::Test {
   protected:
    // The order matters: env needs the path of settings, keygen needs env, and public_key can be
    // read only once keygen has written ORDERS.KEY. sodium_init returns 1 when the library is
    // already set up, hence the test for 0 or more. Each test gets its own fixture object, so its
    // own shop and key pair.
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        env = {"XDG_CONFIG_HOME=" + settings.path, "HOME=" + settings.path};
        DeskResult made = run(keygen());
        ASSERT_EQ(made.code, 0) << made.err;
        ASSERT_TRUE(read_key_text(read_file(shop.bbs.dir.file("ORDERS.KEY")), public_key));
    }
    // SetUp calls this after construction is complete, so an override in a derived fixture takes
    // effect and changes which kind of key the whole shop uses.
    virtual std::vector<std::string> keygen() { return {"keygen", shop.bbs.config_file}; }
    DeskResult run(const std::vector<std::string>& args, const std::string& input = "") {
        return run_desk(args, env, input);
    }
    // Sealing takes only the public key, as it does for a door. The fixed date and time are those
    // the tests look for in the desk's output, and the node tells one sealed record from another.
    std::string sealed(const std::string& record, int node = 2) {
        std::string line;
        EXPECT_TRUE(seal_order_record(record, public_key, {2026, 3, 5, 14, 7, 9, 0}, node, line));
        return line;
    }
    // Department 1: a plain record, a broken sealed line, a sealed record, a
    // damaged tail; department 2: a sealed record of 25 lines.
    void write_orders() {
        dept1 = expected_file("order_agreed.dat") + broken +
                sealed(expected_file("order_not_agreed.dat")) + "BROKEN\r\n";
        write_file(shop.order_file(1), dept1);
        // The mode is set explicitly, whatever the umask, so that the purge test can check that
        // the rewritten file still has it.
        chmod(shop.order_file(1).c_str(), 0600);
        dept2 = sealed(expected_file("order_full.dat"), 4);
        write_file(shop.order_file(2), dept2);
    }
    // The one file keygen made in the sysop's place.
    std::string secret_key_file() {
        // Takes the first name that ls prints, so it holds only while the corvane directory has a
        // single file. Tests that put other files in settings must keep them out of that
        // directory.
        std::string name = run_output("ls " + settings.path + "/corvane");
        return settings.path + "/corvane/" + name.substr(0, name.find('\n'));
    }

    ShopBbs shop;
    ScratchDir settings;
    std::vector<std::string> env;
    uint8_t public_key[order_key_size];
    // The exact bytes written to the two order files, kept so that tests can tell whether a
    // command changed them.
    std::string dept1, dept2;
    // The marker, date and node are well formed, but '#' is not a base64 character, so the line
    // looks sealed and yet can't be decoded. It has to be reported as damaged, not as an order
    // that lacks its key.
    const std::string broken =
        "CORVANE-SEALED-ORDER 2026-03-05 14:07:09 1 " + std::string(120, '#') + "\r\n";
};

}  // namespace

TEST_F(Desk, KeygenPutsThePublicKeyBesideTheStoreAndThePrivateKeyInTheSysopsPlace) {
    std::string secret = secret_key_file();
    struct stat st;
    ASSERT_EQ(stat(secret.c_str(), &st), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((settings.path + "/corvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One line, the base64 of the secret key whose public key is ORDERS.KEY.
    uint8_t key[order_key_size], derived[order_key_size];
    ASSERT_TRUE(read_key_text(read_file(secret), key));
    // Multiplying the base point by the secret key gives its public key, so equal bytes prove that
    // the two files are one pair and not just two well-formed keys.
    crypto_scalarmult_base(derived, key);
    EXPECT_EQ(std::string(derived, derived + 32), std::string(public_key, public_key + 32));

    // A second keygen never replaces the store's key.
    std::string before = read_file(shop.bbs.dir.file("ORDERS.KEY"));
    DeskResult again = run({"keygen", shop.bbs.config_file});
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("has an order key already"), std::string::npos);
    EXPECT_EQ(read_file(shop.bbs.dir.file("ORDERS.KEY")), before);

    // Without XDG_CONFIG_HOME the private key goes to ~/.config/corvane.
    ShopBbs other;
    ScratchDir home;
    DeskResult made = run_desk({"keygen", other.bbs.config_file}, {"HOME=" + home.path});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_NE(made.out.find(home.path + "/.config/corvane/orders-"), std::string::npos) << made.out;
}

TEST_F(Desk, ListsShowsAndExportsPlainAndSealedOrdersNamingTheDamagedLines) {
    write_orders();
    DeskResult list = run({"list", shop.bbs.config_file});
    // Damaged lines turn the exit code to 1 even though every readable order is listed.
    EXPECT_EQ(list.code, 1) << "damaged lines were skipped";
    EXPECT_EQ(count_of(list.out, "JANE Q HOLDER"), 3) << list.out;
    EXPECT_EQ(count_of(list.out, "4111-11**-****-1111"), 3);
    // The masked form goes on with "11**" after the first dash, so this needle can match only a
    // number printed in full.
    EXPECT_EQ(list.out.find("4111-1111"), std::string::npos);
    // A plain record carries no date or node, so dashes fill those columns. Order numbers run on
    // through the departments and skip damaged lines: department 1 holds orders 1 and 2,
    // department 2 holds order 3.
    EXPECT_NE(list.out.find("    1  1     -                    -     JANE Q HOLDER"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("    2  1     2026-03-05 14:07:09  2     JANE Q HOLDER"),
              std::string::npos);
    EXPECT_NE(list.out.find("    3  2     2026-03-05 14:07:09  4     JANE Q HOLDER"),
              std::string::npos);
    EXPECT_NE(list.out.find("   25  4111-11**-****-1111  sealed"), std::string::npos);
    EXPECT_NE(list.out.find("    2  4111-11**-****-1111  plain"), std::string::npos);
    EXPECT_NE(list.err.find(shop.order_file(1) + " line 12: damaged"), std::string::npos)
        << list.err;
    EXPECT_NE(list.err.find(shop.order_file(1) + " line 14: damaged"), std::string::npos);

    DeskResult show = run({"show", shop.bbs.config_file, "2"});
    // The whole output is compared: one heading line, then the record as it was before sealing,
    // with its CRLF line ends turned into LF.
    EXPECT_EQ(show.out,
              "Order 2, department 1 (Department 1), sealed 2026-03-05 14:07:09 on node 2\n" +
                  to_lf(expected_file("order_not_agreed.dat")));
    EXPECT_NE(run({"show", shop.bbs.config_file, "4"})
                  .err.find("corvane-orders: there is no order 4 (the store holds 3)\n"),
              std::string::npos);

    DeskResult csv = run({"export", "--csv", shop.bbs.config_file});
    // One row for each product line, plus the heading: 1 + 2 + 1 + 25 = 29 rows, each ended by
    // CRLF.
    EXPECT_EQ(count_of(csv.out, "\r\n"), 1 + 2 + 1 + 25);
    // The empty fields after order and department are the date, time and node that a plain record
    // lacks; the sealed order 2 has them filled in below.
    EXPECT_NE(csv.out.find("1,1,,,,\"JANE Q HOLDER\",\"12 HARBOUR LANE\",\"CORVANE BAY\",\"CV\","
                           "\"01234\",\"****\",\"VISA\",\"4111-11**-****-1111\",yes,no,"
                           "\"TELESCOPE 60MM\",\"1\",\"149.95\"\r\n"),
              std::string::npos)
        << csv.out;
    EXPECT_NE(csv.out.find("2,1,2026-03-05,14:07:09,2,"), std::string::npos);
    EXPECT_EQ(csv.out.find("0930"), std::string::npos);
    DeskResult full = run({"export", "--csv", "--full", shop.bbs.config_file});
    // With --full nothing is masked, in any of the 28 rows below the heading (2 + 1 + 25).
    EXPECT_EQ(count_of(full.out, "\"0930\",\"VISA\",\"4111-1111-1111-1111\""), 28);

    DeskResult json = run({"export", "--json", shop.bbs.config_file});
    // rfind with position 0 can match only at the very start, so this checks how the output
    // begins.
    EXPECT_EQ(json.out.rfind("[\n  {\"order\": 1, ", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("\"sealed\": true, \"date\": \"2026-03-05\", \"time\": \"14:07:09\", "
                            "\"node\": 4, \"holder\": \"JANE Q HOLDER\""),
              std::string::npos);
    // The last product of the last order, with the brackets that close the array. The text field
    // keeps the order line whole, trailing spaces included, beside the three values split from it.
    EXPECT_NE(
        json.out.find("{\"product\": \"ITEM 25\", \"quantity\": \"1\", \"price\": \"1.00\", "
                      "\"text\": \"Product =  ITEM 25  Quantity =  1  Price =  1.00  \"}]}\n]\n"),
        std::string::npos);
    EXPECT_EQ(json.out.find("4111-1111"), std::string::npos);
}

TEST_F(Desk, DoneMarksAndPurgeRemovesOnlyThoseUnderTheDoorsLock) {
    write_orders();
    // Orders 1 and 3 lie in different departments, so one command has to mark in both.
    DeskResult done = run({"done", shop.bbs.config_file, "1", "3"});
    // Unlike list, done succeeds in spite of the damaged lines, since the orders it was asked for
    // were found.
    EXPECT_EQ(done.code, 0);
    EXPECT_NE(done.err.find("damaged"), std::string::npos) << "named all the same";
    EXPECT_NE(done.out.find("Order 1 marked done"), std::string::npos) << done.out << done.err;
    EXPECT_NE(done.out.find("Order 3 marked done"), std::string::npos);
    EXPECT_EQ(count_of(run({"list", shop.bbs.config_file}).out, ", done"), 2);
    EXPECT_NE(run({"done", shop.bbs.config_file, "1"}).out.find("marked done already"),
              std::string::npos);
    // Marking keeps the door's files as they were.
    EXPECT_EQ(read_file(shop.order_file(1)), dept1);
    EXPECT_EQ(read_file(shop.order_file(2)), dept2);

    DeskResult purge = run({"purge", shop.bbs.config_file});
    EXPECT_NE(purge.out.find("Department 1: 1 order purged, 1 kept."), std::string::npos)
        << purge.out << purge.err;
    EXPECT_NE(purge.out.find("Department 2: 1 order purged, 0 kept."), std::string::npos);
    // Everything else stays byte for byte, the damaged lines included.
    EXPECT_EQ(read_file(shop.order_file(1)),
              dept1.substr(expected_file("order_agreed.dat").size()));
    EXPECT_EQ(read_file(shop.order_file(2)), "");
    struct stat st;
    // The rewritten file must keep the mode 0600 that write_orders set, or a purge would open the
    // orders to other users.
    ASSERT_EQ(stat(shop.order_file(1).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    DeskResult after = run({"list", shop.bbs.config_file});
    EXPECT_EQ(count_of(after.out, "JANE Q HOLDER"), 1);
    EXPECT_EQ(after.out.find(", done"), std::string::npos);
    // A second purge finds nothing to do.
    EXPECT_EQ(run({"purge", shop.bbs.config_file}).out, "");
}

TEST_F(Desk, AMissingKeyListsWhatItCanAndExportsNothing) {
    write_orders();
    ASSERT_EQ(unlink(secret_key_file().c_str()), 0);
    DeskResult list = run({"list", shop.bbs.config_file});
    EXPECT_EQ(list.code, 1);
    // Only the plain order 1 shows its holder; the two sealed ones keep their places in the list
    // as "(not opened)", so the numbers stay the same with or without the key.
    EXPECT_EQ(count_of(list.out, "JANE Q HOLDER"), 1);
    EXPECT_EQ(count_of(list.out, "(not opened)"), 2);
    // The missing key is named once, not once for each sealed order.
    EXPECT_EQ(count_of(list.err, "no private key at " + settings.path + "/corvane/orders-"), 1)
        << list.err;
    DeskResult csv = run({"export", "--csv", shop.bbs.config_file});
    EXPECT_EQ(csv.code, 1);
    // Export is all or nothing: even the plain order, which needs no key, is left out, so a
    // partial export can't be taken for a full one.
    EXPECT_EQ(csv.out, "");
    // done and purge need no key.
    EXPECT_NE(run({"done", "2", shop.bbs.config_file}).out.find("Order 2 marked done"),
              std::string::npos);
}

TEST_F(Desk, TheArgumentsInTheOrderASysopTypesThem) {
    write_orders();
    const std::string config = shop.bbs.config_file;
    std::string want = run({"show", config, "2"}).out;
    // Without this check, the comparisons below would pass if every call printed nothing.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(run({config, "show", "2"}).out, want);
    EXPECT_EQ(run({"show", "2", config}).out, want);
    EXPECT_EQ(run({"--key", secret_key_file(), "show", "2", config}).out, want);
    DeskResult none = run({"list"});
    // Exit code 2 is for a command line that can't be understood, here one without a configuration
    // and below one with two; failures during the work give 1.
    EXPECT_EQ(none.code, 2);
    EXPECT_NE(none.err.find("usage: corvane-orders COMMAND CONFIG"), std::string::npos);
    EXPECT_EQ(run({"list", config, "other.cnf"}).code, 2);
    EXPECT_EQ(run({"list", "/nonexistent/CORVSTR.CNF"}).err,
              "corvane-orders: cannot read the store's configuration /nonexistent/CORVSTR.CNF\n");
}

class ProtectedDesk : public Desk {
   protected:
    std::vector<std::string> keygen() override {
        // The passphrase file lies in settings itself, not in its corvane directory, so
        // secret_key_file still finds a single name there.
        write_file(settings.file("pass"), "correct horse battery\n");
        return {"keygen", "--passphrase", "--passphrase-file", settings.file("pass"),
                shop.bbs.config_file};
    }
};

TEST_F(ProtectedDesk, OpensWithThePassphraseAndSaysSoWhenItIsWrong) {
    write_orders();
    std::string key_file = read_file(secret_key_file());
    EXPECT_EQ(key_file.rfind("CORVANE-SECRET-KEY-1 argon2id13 ", 0), 0u) << key_file;
    SecretKeyFile file;
    // Reading the file succeeds without the passphrase and only tells that the key is protected;
    // unlocking is a separate step.
    ASSERT_TRUE(read_secret_key_file(key_file, file));
    EXPECT_TRUE(file.is_protected);

    const std::string config = shop.bbs.config_file;
    // The "-" makes the desk read the passphrase from standard input, which run_desk fills from
    // its last argument.
    DeskResult right =
        run({"show", config, "3", "--passphrase-file", "-"}, "correct horse battery\n");
    EXPECT_EQ(right.code, 0) << right.err;
    EXPECT_NE(right.out.find("ITEM 25"), std::string::npos);

    DeskResult wrong = run({"show", config, "3", "--passphrase-file", "-"}, "wrong horse\n");
    EXPECT_EQ(wrong.code, 1);
    // Nothing may be printed before the key is unlocked, not even the heading line of the order.
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("wrong passphrase for " + secret_key_file()), std::string::npos)
        << wrong.err;

    // No passphrase source is given and setsid left the child without a terminal, so the desk must
    // give up with a message and not wait for an answer.
    DeskResult no_terminal = run({"show", config, "3"});
    EXPECT_EQ(no_terminal.code, 1);
    EXPECT_NE(no_terminal.err.find("no terminal to ask for the passphrase on"), std::string::npos);
}

// The passphrase is asked on the terminal with echo off; ending the desk
// there (Ctrl-C) gives the terminal its echo back.
TEST(DeskTerminal, CtrlCAtThePassphrasePromptGivesTheEchoBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    ShopBbs shop;
    ScratchDir settings, other;
    std::string script = other.file("run.sh"), after = other.file("after");
    // The trap keeps bash running after Ctrl-C, so that it can record the exit code and the
    // terminal mode. It has to be a handler and not an ignored signal: a child starts with a
    // trapped signal back at its default, but would inherit an ignored one and the desk would
    // never stop.
    write_file(script, "trap true INT\n" + std::string(CORVANE_ORDERS_PATH) +
                           " keygen --passphrase --key " + other.file("k") + " " +
                           shop.bbs.config_file + "\necho rc=$? >" + after + "\nstty -a >>" +
                           after + "\n");
    TmuxScreen screen(80, 10, "XDG_CONFIG_HOME=" + settings.path, "bash " + script);
    // The key may be sent only once the prompt is up; an earlier Ctrl-C could end the desk before
    // it had turned the echo off.
    ASSERT_TRUE(screen.wait_for("New passphrase")) << screen.last;
    screen.keys("C-c");
    ASSERT_TRUE(screen.wait_exit());
    std::string mode = read_file(after);
    // 130 is 128 + 2, the shell's code for a program ended by SIGINT.
    EXPECT_EQ(mode.rfind("rc=130\n", 0), 0u) << mode;
    // stty prints "echo" when echo is on and "-echo" when it is off. The spaces in both needles
    // keep out its other words that begin the same way, such as echoe and -echonl.
    EXPECT_NE(mode.find(" echo "), std::string::npos) << mode;
    EXPECT_EQ(mode.find("-echo "), std::string::npos) << mode;
}

TEST(DeskMasks, TheCardNumberShowsAtMostItsFirstSixAndLastFourDigits) {
    // Only digits are counted and separators stay in place. With 16 digits the middle 6 are
    // hidden, with 15 the middle 5, with 13 the middle 3. With 12 only the last four show, and
    // with 7 none do. In "41x1-..." the x is hidden but not counted, so the first six digits end
    // within the second group.
    struct Case {
        const char *number, *shown;
    } cases[] = {
        {"4111-1111-1111-1111", "4111-11**-****-1111"},
        {"4111111111111111", "411111******1111"},
        {"3782 822463 10005", "3782 82**** *0005"},  // 15 digits
        {"1234567890123", "123456***0123"},          // 13: the shortest with both ends
        {"123456789012", "********9012"},
        {"1234567", "*******"},
        {"41x1-1111-1111-1111", "41*1-111*-****-1111"},  // a typed letter is hidden too
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(masked_card_number(c.number), c.shown) << c.number;
}

TEST(DeskMasks, OrderLinesIntoProductQuantityAndPrice) {
    // whole tells whether the line had the form the door writes. Empty quantity and price still
    // count as that form; a line of any other form goes entirely into product, so nothing the
    // customer wrote is lost.
    struct Case {
        const char *line, *product, *quantity, *price;
        bool whole;
    } cases[] = {
        {"Product =  TELESCOPE 60MM  Quantity =  1  Price =  149.95  ", "TELESCOPE 60MM", "1",
         "149.95", true},
        {"Product =  STAR ATLAS  Quantity =    Price =    ", "STAR ATLAS", "", "", true},
        {"a line written by hand", "a line written by hand", "", "", false},
    };
    for (const auto& c : cases) {
        std::string p, q, r;
        EXPECT_EQ(split_order_line(c.line, p, q, r), c.whole) << c.line;
        EXPECT_EQ(p, c.product);
        EXPECT_EQ(q, c.quantity);
        EXPECT_EQ(r, c.price);
    }
}

TEST(DeskMasks, PrivateKeyFilesOfEitherFormAndNeither) {
    ASSERT_GE(sodium_init(), 0);
    uint8_t key[order_key_size];
    randombytes_buf(key, sizeof key);
    SecretKeyFile f;
    ASSERT_TRUE(read_secret_key_file(key_text(key), f));
    EXPECT_FALSE(f.is_protected);
    // Both arrays are copied into strings because comparing them directly would compare addresses.
    EXPECT_EQ(std::string(f.key, f.key + 32), std::string(key, key + 32));

    std::string locked = secret_key_text(key, "pass phrase");
    ASSERT_TRUE(read_secret_key_file(locked, f));
    ASSERT_TRUE(f.is_protected);
    // A single letter in the other case must fail.
    EXPECT_FALSE(unlock_secret_key(f, "pass phrasE"));
    // The file is read afresh, so the second try doesn't depend on what a failed unlock leaves in
    // f.
    ASSERT_TRUE(read_secret_key_file(locked, f));
    ASSERT_TRUE(unlock_secret_key(f, "pass phrase"));
    EXPECT_EQ(std::string(f.key, f.key + 32), std::string(key, key + 32));

    std::string w = locked.substr(0, locked.size() - 1);  // without its line end
    std::vector<std::string> parts;
    // Splits at single spaces. The last word has no space after it, so end becomes the size and at
    // passes it, which stops the loop: for "a b" at runs 0, 2, 4.
    for (size_t at = 0, end; at <= w.size(); at = end + 1) {
        end = w.find(' ', at);
        if (end == std::string::npos) end = w.size();
        parts.push_back(w.substr(at, end - at));
    }
    ASSERT_EQ(parts.size(), 7u);
    // Puts the line together again with one word replaced. The other six stay valid, so a refusal
    // can only come from the changed word.
    auto with = [&](size_t i, const std::string& v) {
        std::vector<std::string> p = parts;
        p[i] = v;
        std::string line = p[0];
        for (size_t k = 1; k < p.size(); ++k) line += " " + p[k];
        return line + "\n";
    };
    // The limits in the file are checked while it is read, before any passphrase is tried:
    // 68719476736 bytes is 64 times 2^30, and a file asking for that much memory is refused
    // without trying to allocate it.
    const std::pair<const char*, std::string> bad[] = {
        {"another marker", with(0, "CORVANE-SECRET-KEY-2")},
        {"another hash", with(1, "scrypt")},
        {"a memory limit of 64 GiB", with(3, "68719476736")},
        {"no passes", with(2, "0")},
        {"a salt too short", with(4, "AAAA")},
        {"a box not base64", with(6, "!!!!")},
        {"a word missing", w.substr(0, w.rfind(' ')) + "\n"},
        {"two lines", key_text(key) + key_text(key)},
    };
    for (const auto& [what, text] : bad) EXPECT_FALSE(read_secret_key_file(text, f)) << what;
}

namespace {

// Record r of node n as corv_order_appender appends it.
std::string order_appended_record(int n, int r) {
    // The text must equal what the helper appends byte for byte, or the marks would match nothing.
    // The line end right after the id keeps the record of 1-1 from being found inside that of
    // 1-10.
    std::string id = std::to_string(n) + "-" + std::to_string(r);
    return "HOLDER " + id +
           "\r\nADDRESS\r\nCITY,  ST   ZIP\r\n0930\r\n4111\r\n4111\r\nVISA\r\nProduct =  ITEM " +
           id + "  Quantity =  1  Price =  1.00  \r\n" + std::string(55, '_') + "\r\n";
}

// A done mark as the desk writes it: the hex BLAKE2b-128 of the record.
std::string done_mark(const std::string& record) {
    uint8_t digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(record.data()),
                       record.size(), nullptr, 0);
    char hex[33];
    // Each call writes two digits and a null that the next call overwrites; the last null lands in
    // hex[32], hence 33 bytes.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32) + "\n";
}

}  // namespace

// Doors append while the desk purges again and again, each purge rewriting
// the file and renaming it over the one the doors may be waiting on: every
// record not marked done is there once at the end, every marked one gone
// (a door that waited on the replaced file looks again under the lock and
// appends to the new one).
TEST(DeskPurge, WhileDoorsAppendNothingIsLost) {
    ASSERT_GE(sodium_init(), 0);
    // 1200 records in all. Of each node's 150, those numbered 0, 3, ... 147 are marked, so 400
    // must go and 800 must stay.
    const int nodes = 8, records = 150;
    ShopBbs shop;
    ScratchDir settings;
    std::vector<std::string> env = {"HOME=" + settings.path};
    std::string orders = shop.order_file(1);
    // Every third record of every node is marked done before it is written.
    std::string marks;
    for (int n = 0; n < nodes; ++n)
        for (int r = 0; r < records; r += 3) marks += done_mark(order_appended_record(n, r));
    write_file(orders, "");

    std::vector<std::vector<std::string>> args;
    for (int n = 0; n < nodes; ++n)
        args.push_back({orders, std::to_string(n), std::to_string(records)});
    // Atomic because the doors thread clears it while the purge loop reads it. failed needs no
    // such care, since it is read only after the join.
    std::atomic<bool> appending = true;
    int failed = -1;
    std::thread doors([&] {
        failed = run_helpers_at_once("corv_order_appender", args);
        appending = false;
    });
    int purges = 0;
    for (bool last = false; !last; ++purges) {
        // The flag is read before the purge, not after it, so the last round is sure to start when
        // all appending is over. Otherwise marked records appended after the final purge had read
        // the file would still be there.
        last = !appending;
        // The full set of marks is written again before each purge, so that a marked record still
        // finds its mark when it arrives after earlier purges have run.
        write_file(shop.bbs.department_dir(1) + "/ccorder.done", marks);
        DeskResult purge = run_desk({"purge", shop.bbs.config_file}, env);
        EXPECT_EQ(purge.code, 0) << purge.err;
    }
    doors.join();
    EXPECT_EQ(failed, 0);

    std::string want;
    std::string got = read_file(orders);
    int missing = 0, kept_marked = 0;
    for (int n = 0; n < nodes; ++n) {
        for (int r = 0; r < records; ++r) {
            size_t count = 0;
            std::string record = order_appended_record(n, r);
            for (size_t at = got.find(record); at != std::string::npos;
                 at = got.find(record, at + 1))
                ++count;
            if (r % 3 == 0) {
                kept_marked += int(count);
            } else {
                // A record found twice counts as an error just as one not found does, since a
                // purge racing with an append could cause either.
                missing += count == 1 ? 0 : 1;
                want += record;
            }
        }
    }
    EXPECT_EQ(missing, 0) << "records lost (or doubled) in " << purges << " purges";
    EXPECT_EQ(kept_marked, 0);
    // The order in which the nodes' records land varies from run to run, so only the sizes are
    // compared. With each kept record present once, an equal size means no torn or stray bytes lie
    // between them.
    EXPECT_EQ(got.size(), want.size());
}
