// fuzz/make_seeds.cpp - writes the fuzz targets' seed corpus with the tests'
// fixture builders: fuzz_seeds DIR makes DIR/<target>/<name> for each target
// (scripts/fuzz seeds refreshes fuzz/corpus this way).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sodium.h>

#include "platform/attach_wire.h"
#include "store/order_record.h"
#include "sysop/order_desk.h"
#include "tests/support/bbs_fixture.h"
#include "tests/support/fixtures.h"

namespace {

std::string root;

void seed(const char* target, const char* name, const std::string& bytes) {
    std::string dir = root + "/" + target;
    mkdir(root.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    write_file(dir + "/" + name, bytes);
}

std::string word(uint16_t n) {
    return std::string{char(n & 0xff), char(n >> 8)};
}

// A screen row on the console wire: the text, then blanks, in one colour.
std::string wire_row(int row, const std::string& text, char attr) {
    std::string out = {'R', char(row)};
    for (int col = 0; col < 80; ++col) {
        out += col < int(text.size()) ? text[size_t(col)] : ' ';
        out += attr;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    root = argv[1];

    PcbSysFields sys;
    seed("pcboard_sys_fuzz", "caller", pcboard_sys_image(sys));
    PcbSysFields synchronet;  // as Synchronet writes it: 144 bytes
    synchronet.connect_speed = "Telne";
    synchronet.port_speed = "38400";
    seed("pcboard_sys_fuzz", "synchronet",
         pcboard_sys_image(synchronet) +
             std::string("\x01\x00\x00\x00PASSWORD\x00\x00\x00\x00", 16));
    PcbSysFields nobody;
    nobody.record_number_text = "-1";
    seed("pcboard_sys_fuzz", "no-caller", pcboard_sys_image(nobody));
    sys.size = 100;
    seed("pcboard_sys_fuzz", "short", pcboard_sys_image(sys));

    PcbDatFields dat;
    dat.users_file = "USERS";
    dat.caller_log_name = "CALLER";
    dat.event_active = true;
    dat.network = true;
    dat.inserted_before = {{1, {"# a comment"}}, {52, {"#"}}};
    seed("pcboard_dat_fuzz", "full", pcboard_dat_text(dat));
    dat.line_count = 40;
    seed("pcboard_dat_fuzz", "short", pcboard_dat_text(dat));

    UserFields user;
    user.download_bytes = 123456;
    user.upload_bytes = 98765;
    UserFields expired;
    expired.expiry_date = "200101";
    seed("user_record_fuzz", "first", word(1) + users_file_image({user, expired}));
    seed("user_record_fuzz", "second", word(2) + users_file_image({user, expired}));
    seed("user_record_fuzz", "short", word(1) + users_file_image({user}).substr(0, 300));

    StoreConfigFields config;
    config.first_line = "I";
    config.departments = {{"Books", "DEPT1"}, {"Music", "C:\\STORE\\DEPT2"}, {"Games", "/srv/d3"}};
    seed("store_config_fuzz", "three", store_config_text(config));
    config.department_count_line = "30";
    seed("store_config_fuzz", "too-many", store_config_text(config));

    std::string page;
    for (int i = 1; i <= 12; ++i)
        page += "\x1b[1;3" + std::to_string(i % 8) + "mLine " + std::to_string(i) +
                " for $FIRST$ on $NODE$\r\n";
    seed("display_fuzz", "paged", std::string(1, '\x01') + page);
    seed("display_fuzz", "macros",
         std::string(1, '\x02') +
             "$C$ $B$ $N$ $R$ $@$ $FIRST$ $SCRATCH$ $MAIL$ $SYSOP$ $NAME$ $CONF$ $TIME$ $NODE$\r\n"
             "\x1b[2Jnew screen\r\n;plain\r\n\x1a after the end");

    seed("ansi_fuzz", "moves",
         "\x07\x1b[2J\x1b[10;20HHello\x1b[1;31;44mred\x1b[0m\x1b[s\x1b[5A\x1b[3C\x1b[u\x1b[K"
         "\x1b[1J\x1b[=7h\x1b[\"a\";\"b\"p" +
             std::string(90, 'w') + "\r\n\t\b");

    seed("telnet_fuzz", "client",
         std::string("\x05\xff\xfd\x01\xff\xfb\x00hi\xff\xfa\x18\x00vt100\xff\xf0\r\0\xff\xff\r\n"
                     "\xff\xfb\x1f\xff\xf1",
                     37));

    seed("line_input_fuzz", "typed", std::string("\x00Y\r2\r1;3,Q NS\r\x1b\x08\x7f\tabc\r", 24));
    seed("line_input_fuzz", "telnet",
         std::string("\x01\xff\xfd\x01\xff\xfb\x00n\r\0\xff\xfa\x18\x00x\xff\xf0y\r\n", 22));
    seed("line_input_fuzz", "xoff-ctrl-k", std::string("\x02\x13q\x0b\xe3\xff\x01\x18\r", 9));

    // DOOR32.SYS as ENiGMA (standard I/O), Synchronet (its relay socket) and
    // Maximus (a telnet socket, LF ends) write it.
    Door32Fields enigma;
    enigma.baud = "115200";
    enigma.software = "Harbour Light BBS";
    enigma.user_number = "7";
    enigma.minutes_left = "546";
    seed("door32_fuzz", "enigma", door32_text(enigma));
    Door32Fields synchronet_door32;
    synchronet_door32.comm_handle = "5";
    synchronet_door32.software = "Synchronet BBS for Linux  Version 3.22a";
    synchronet_door32.user_number = "37";
    synchronet_door32.real_name = "Jane Roe";
    synchronet_door32.alias = "Jane";
    synchronet_door32.security = "50";
    synchronet_door32.node = "2";
    seed("door32_fuzz", "synchronet", door32_text(synchronet_door32, "\n"));
    Door32Fields maximus;
    maximus.comm_handle = "7";
    maximus.software = "Maximus";
    maximus.user_number = "1";
    maximus.real_name = "Mary Smith";
    maximus.alias = "Mary Smith";
    maximus.security = "20";
    maximus.emulation = "ANSI";
    maximus.node = "2";
    seed("door32_fuzz", "maximus", door32_text(maximus, "\n"));

    // DOOR.SYS in its short (31 lines) and long (52 lines) forms.
    std::vector<std::string> door_sys = door_sys_lines();
    seed("door_sys_fuzz", "fifty_two", lines_text(door_sys));
    door_sys.resize(31);
    seed("door_sys_fuzz", "thirty_one", lines_text(door_sys, "\n"));

    // The door-kept USERS file: two records and the torn start of a third.
    UserFields some, fuzzy;
    some.name = "Some Caller";
    fuzzy.name = "FUZZY CALLER";
    seed("door_users_fuzz", "two_records", users_file_image({some, fuzzy}) + "torn");

    seed("host_settings_fuzz", "all",
         lines_text({"; store", "SYSOP=Sam", "LOCAL_GRAPHICS=no", "USERS=/srv/USERS",
                     "CALLER_LOG=/srv/CALLER", "KEYBOARD_TIMEOUT=3", "EVENT_TIME=04:30",
                     "EVENT_MARGIN=5", "EVENT_CUT=yes", "MACRO1=Hello", "WORK_DIR=/var/lib/corvane",
                     "PAGE_LENGTH=40"}));

    // The console wire. The first byte: bit 0 set, the door reads a
    // client's bytes; the rest, the size of the pieces less one.
    std::string keys = attach_show_bytes() + attach_key_bytes(0, 0x44) +
                       attach_key_bytes('h', 0x23) + attach_key_bytes('e', 0x12) +
                       attach_key_bytes(0x1b, 0x01);
    seed("attach_wire_fuzz", "client_keys", std::string(1, '\x01') + keys);
    seed("attach_wire_fuzz", "client_keys_split", std::string(1, '\x03') + keys);
    AttachHello hello;
    hello.version = attach_version;
    hello.node = 1;
    hello.activity = '4';
    hello.minutes_left = 60;
    hello.caller = "JOHN DOE";
    std::string frame = attach_hello_bytes(hello) +
                        wire_row(1, "Press (Enter) to continue:", '\x0e') +
                        wire_row(25, "(Home)=Help", '\x70') + "C\x1b\x01" + "B" + "D";
    seed("attach_wire_fuzz", "door_frame", std::string(1, '\x00') + frame);
    seed("attach_wire_fuzz", "door_frame_small_pieces", std::string(1, '\x0e') + frame);
    // A shell on the sysop's terminal: its size and type, typed bytes both
    // ways, and the door's side of it.
    std::string shell_keys = attach_show_bytes() + attach_size_bytes(25, 80, "xterm-256color") +
                             attach_typed_bytes("ls -l\r") + attach_key_bytes('x', 0) +
                             attach_size_bytes(40, 132, "") + attach_typed_bytes("exit\r");
    seed("attach_wire_fuzz", "client_shell", std::string(1, '\x05') + shell_keys);
    std::string shell_out = frame + attach_shell_bytes("") +
                            attach_shell_bytes("$ ls\r\n" + std::string(300, 'x')) + "E" +
                            wire_row(3, "Sysop back from DOS at 10:00", '\x0f') + "D";
    seed("attach_wire_fuzz", "door_shell", std::string(1, '\x08') + shell_out);

    // A telnet client's bytes (the first byte picks the read sizes): its
    // answers, its terminal type, UTF-8 box characters and accents, a cut
    // character and bytes that are no UTF-8.
    seed("caller_input_fuzz", "telnet_utf8",
         std::string("\x07\xff\xfb\x00\xff\xfd\x01\xff\xfa\x18\x00xterm-256color\xff\xf0"
                     "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 caf\xc3\xa9\r\0\xff\xff",
                     45));
    seed("caller_input_fuzz", "cut_and_bad",
         std::string("\x00\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x94", 13) +
             "\x80\xc3(\xf0\x9f\x98\x80\xfe\x1b[1;31mY\r");
    // Order key files: the store's public key, the sysop's private key in
    // either form (the protected one with its settings at the least).
    uint8_t zero_seed[crypto_box_SEEDBYTES] = {};
    uint8_t public_key[order_key_size], secret_key[order_key_size];
    if (sodium_init() < 0) return 1;
    crypto_box_seed_keypair(public_key, secret_key, zero_seed);
    seed("order_key_fuzz", "public", key_text(public_key));
    seed("order_key_fuzz", "private", key_text(secret_key));
    seed("order_key_fuzz", "protected",
         std::string(protected_key_marker) + " argon2id13 1 8192 " + std::string(22, 'A') +
             "== " + std::string(32, 'A') + " " + std::string(64, 'A') + "\n");

    // A ccorder.dat: a plain record, one sealed to the seed's key pair, a
    // broken sealed line and a torn end.
    std::string record =
        lines_text({"JANE Q HOLDER", "12 HARBOUR LANE", "CORVANE BAY,  CV   01234", "0930",
                    "4111-1111-1111-1111", "4111-1111-1111-1111", "VISA", "I agree with the above",
                    "Product =  LENS CAP  Quantity =  1  Price =  9.95  ", std::string(55, '_')});
    std::string sealed;
    if (!seal_order_record(record, public_key, LocalTime{2026, 3, 5, 14, 7, 9, 0}, 2, sealed))
        return 1;
    seed("sealed_order_fuzz", "mixed",
         record + sealed + "CORVANE-SEALED-ORDER 2026-03-05 14:07:09 1 " + std::string(120, 'A') +
             "\r\n" + record.substr(0, 40));

    // A terminal's cursor reports (the first byte picks the read sizes) among
    // keys, one cut off, one too long.
    seed("cursor_report_fuzz", "utf8_answer", "\x03hi\x1b[5;7R\x1b[A\x1b[5;8R!");
    seed("cursor_report_fuzz", "cut_reports", "\x01\x1b[12;1R\x1b[12;\x1b[12;4R\x1b[99999;1R");
    // A store's screen with macros, UTF-8 and a bare LF; an order key.
    seed("store_check_fuzz", "screen", "\x1b[2J\r\n$NAME$ $first$ \xe2\x96\x91\n$$$ $10\r\n");
    seed("store_check_fuzz", "key", "q83vEjR5GsmBRCKY0pbmB3aJOrKJjpdT5XpVEFzDIiM=\r\n");
    return 0;
}
