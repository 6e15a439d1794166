// tests/scenarios/service_test.cpp - the shipped systemd units as far as a
// machine without a running systemd allows: the build installed into a
// scratch root as the package lays it out, the service's user and state
// directory made there by systemd-sysusers and systemd-tmpfiles from the
// shipped files, and the service's ExecStart, with its Environment=, run as
// that user on a TCP connection the test accepts (StandardInput=socket,
// Accept=yes). A telnet caller then walks the store the state directory
// holds as shipped, and what the door writes belongs to the service's user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/fixtures.h"

namespace {

struct ServiceUnit {
    std::vector<std::string> exec_start;  // the command, word by word
    std::vector<std::string> environment;
    std::string user;
};

// The keys the test needs from a unit file: one ExecStart= (its words
// unquoted, as the shipped unit writes them), every Environment=, User=.
ServiceUnit read_unit(const std::string& path) {
    ServiceUnit unit;
    std::istringstream in(read_file(path));
    for (std::string line; std::getline(in, line);) {
        auto value = [&](const std::string& key) {
            return line.rfind(key + "=", 0) == 0 ? line.substr(key.size() + 1) : std::string();
        };
        if (std::string v = value("ExecStart"); !v.empty()) {
            std::istringstream words(v);
            for (std::string w; words >> w;) unit.exec_start.push_back(w);
        } else if (std::string e = value("Environment"); !e.empty()) {
            unit.environment.push_back(e);
        } else if (std::string u = value("User"); !u.empty()) {
            unit.user = u;
        }
    }
    return unit;
}

// A path of the installed system as it lies under the scratch root.
std::string under_root(const std::string& root, const std::string& word) {
    for (const char* top : {"/usr/", "/var/", "/run/"}) {
        if (word.rfind(top, 0) == 0) return root + word;
        size_t eq = word.find('=');
        if (eq != std::string::npos && word.compare(eq + 1, std::string(top).size(), top) == 0) {
            return word.substr(0, eq + 1) + root + word.substr(eq + 1);
        }
    }
    return word;
}

// The user's uid from the scratch root's /etc/passwd, -1 when absent.
int uid_in(const std::string& passwd, const std::string& user) {
    std::istringstream in(read_file(passwd));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(user + ":", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, ':');) fields.push_back(field);
        if (fields.size() > 3) return std::stoi(fields[2]);
    }
    return -1;
}

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A connection as the socket unit hands it over: listen on a loopback port
// the kernel picks, connect, accept. The accepted end is the service's.
bool tcp_connection(int& service_end, int& caller_end) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = listener >= 0 && bind(listener, (sockaddr*)&addr, sizeof addr) == 0 &&
              listen(listener, 1) == 0 && getsockname(listener, (sockaddr*)&addr, &len) == 0;
    caller_end = ok ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    ok = ok && caller_end >= 0 && connect(caller_end, (sockaddr*)&addr, sizeof addr) == 0;
    service_end = ok ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (listener >= 0) close(listener);
    return ok && service_end >= 0;
}

TEST(Service, TheUnitsCommandServesATelnetCallerAsTheServiceUser) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming the service's user needs root";
    for (const char* tool : {"systemd-sysusers", "systemd-tmpfiles", "setpriv"}) {
        if (!have(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ScratchDir scratch;
    const std::string root = scratch.path;
    chmod(root.c_str(), 0755);  // the service's user walks through it
    ASSERT_EQ(std::system(("DESTDIR='" + root +
                           "' cmake --install '" CORV_BINARY_DIR "' --prefix /usr >/dev/null")
                              .c_str()),
              0);
    mkdir((root + "/etc").c_str(), 0755);
    ASSERT_EQ(std::system(("systemd-sysusers --root='" + root +
                           "' corvane.conf >/dev/null 2>&1 && "
                           "systemd-tmpfiles --root='" +
                           root + "' --create corvane.conf")
                              .c_str()),
              0);

    ServiceUnit unit = read_unit(root + "/usr/lib/systemd/system/corvane-guest@.service");
    ASSERT_FALSE(unit.exec_start.empty());
    int uid = uid_in(root + "/etc/passwd", unit.user);
    ASSERT_GT(uid, 0) << "the sysusers file makes no user " << unit.user;
    const std::string state = root + "/var/lib/corvane";
    struct stat st {};
    ASSERT_EQ(stat((state + "/STORE/CORVSTR.CNF").c_str(), &st), 0) << "no store as shipped";
    EXPECT_EQ(int(st.st_uid), uid);
    // What systemd makes for the instance: RuntimeDirectory=, a private /tmp.
    const std::string run = root + "/run/corvane-guest", tmp = root + "/tmp";
    mkdir((root + "/run").c_str(), 0755);
    mkdir(run.c_str(), 0700);
    ASSERT_EQ(chown(run.c_str(), uid, uid), 0);
    mkdir(tmp.c_str(), 01777);
    chmod(tmp.c_str(), 01777);

    std::vector<std::string> args = {"--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(uid), "--clear-groups",
                                     "--no-new-privs"};
    for (const std::string& word : unit.exec_start) args.push_back(under_root(root, word));
    std::vector<std::string> env = {"HOME=" + state, "USER=" + unit.user, "LOGNAME=" + unit.user,
                                    "TMPDIR=" + tmp};
    for (const std::string& e : unit.environment) env.push_back(under_root(root, e));

    int service_end = -1;
    DoorProcess d;
    ASSERT_TRUE(tcp_connection(service_end, d.caller));
    ScratchDir journal;  // StandardError=journal
    int err = ::open(journal.file("stderr").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    d.start(DoorLaunch{args, "", env, service_end, {}, "/usr/bin/setpriv", -1, err});
    close(service_end);
    close(err);
    ASSERT_TRUE(d.expect("\xff\xfb\x01")) << read_file(journal.file("stderr"));
    d.type(std::string("\xff\xfd\x01\xff\xfd\x03", 6));
    const std::string enter("\r\0", 2);
    ASSERT_TRUE(d.expect("Press (Enter) to continue:")) << read_file(journal.file("stderr"));
    d.type(enter);
    ASSERT_TRUE(d.expect("Do you need help?"));
    d.type(enter);
    ASSERT_TRUE(d.expect("Enter the Department # you wish to visit"));
    d.type("Q" + enter);
    EXPECT_EQ(d.wait_exit(), 0) << read_file(journal.file("stderr"));
    // The node's drop file and the door's own files, the service user's.
    for (const char* written : {"STORE/guest/node1/DOOR32.SYS", "STORE/USERS"}) {
        ASSERT_EQ(stat((state + "/" + written).c_str(), &st), 0) << written;
        EXPECT_EQ(int(st.st_uid), uid) << written;
    }
}

}  // namespace
