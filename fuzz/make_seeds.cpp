// fuzz/make_seeds.cpp - writes the fuzz targets' seed corpus with the tests'
// fixture builders: fuzz_seeds DIR makes DIR/<target>/<name> for each target
// (scripts/fuzz seeds refreshes fuzz/corpus this way).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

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
    return 0;
}
