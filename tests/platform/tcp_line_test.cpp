// tests/platform/tcp_line_test.cpp - the lines that connect out to a BBS's
// server: tcp:HOST:PORT raw, telnet:HOST:PORT with telnet framing, and the
// device texts that open nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/line.h"
#include "tests/support/line_pair.h"

namespace {

// A listening socket on a free port of the loopback address of the family.
struct Server {
    int fd = -1;
    int port = 0;
    // Port 0 from the zeroed address lets the kernel choose a free port, which getsockname then
    // reads back for the device text. If any step fails, fd is -1 and port stays 0, so a test must
    // check fd before using the server.
    explicit Server(int family) {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage at{};
        socklen_t size;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&at);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            size = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&at);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            size = sizeof *v6;
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd, 1) != 0) {
            if (fd >= 0) close(fd);
            fd = -1;
            return;
        }
        // size goes in as the room in the address and was the exact length for bind, so it must
        // match the family chosen above.
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&at)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&at)->sin6_port);
    }
    ~Server() {
        if (fd >= 0) close(fd);
    }
    // The door's connection, as the server accepted it.
    int accepted() const {
        // The wait is bounded at 5 seconds, so a door that never connects gives -1 here instead of
        // hanging in accept4.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

struct TcpLine : ::testing::Test {
    void TearDown() override {
        // This runs after a failed ASSERT too, so an open line or a leftover VEXCOM1 does not
        // reach the next test.
        line_close();
        unsetenv("VEXCOM1");
    }
};

TEST_F(TcpLine, ConnectsOutAndCarriesBytesAsTheyAre) {
    struct Case {
        const char* host;
        int family;
        bool telnet;
    };
    const Case cases[] = {
        {"127.0.0.1", AF_INET, false},
        {"localhost", AF_INET, false},
        {"[::1]", AF_INET6, false},
        {"127.0.0.1", AF_INET, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + (c.telnet ? " telnet" : " tcp"));
        Server server(c.family);
        if (server.fd < 0) continue;  // no IPv6 loopback here
        std::string device =
            std::string(c.telnet ? "telnet:" : "tcp:") + c.host + ":" + std::to_string(server.port);
        setenv("VEXCOM1", device.c_str(), 1);
        ASSERT_TRUE(line_open(0));
        EXPECT_EQ(line_kind(), c.telnet ? LineKind::telnet : LineKind::fd);
        LinePair peer;
        peer.peer_fd = server.accepted();
        ASSERT_GE(peer.peer_fd, 0);
        // 0xFF is the byte that tells the two modes apart: raw tcp sends these 5 bytes unchanged,
        // telnet sends 6 because 0xFF goes out twice. line_write still reports 5, the caller's
        // bytes and not those on the wire.
        const uint8_t out[] = {'h', 'i', 0xFF, '\r', '\n'};
        ASSERT_EQ(line_write(out, sizeof out), int(sizeof out));
        if (c.telnet) {
            // After the door's own option commands, 0xFF doubled.
            std::string got = peer_read_until(peer, "hi\xff\xff\r\n");
            EXPECT_EQ(got.substr(0, telnet_greeting_bytes().size()), telnet_greeting_bytes());
            EXPECT_NE(got.find("hi\xff\xff\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(peer_read_count(peer, 5), std::string("hi\xff\r\n"));
        }
        EXPECT_TRUE(line_carrier());
        line_close();  // the door's own connection: closed at the end
        EXPECT_TRUE(peer_sees_end(peer));
    }
}

TEST_F(TcpLine, DeviceTextsThatOpenNothing) {
    Server closed(AF_INET);
    std::string refused = "tcp:127.0.0.1:" + std::to_string(closed.port);
    // Binding first and closing afterwards yields a port number that was free a moment ago, so the
    // connection is refused. The -1 keeps the destructor from closing the same descriptor number
    // again.
    close(closed.fd);  // nobody listens there now
    closed.fd = -1;
    // Besides the refused port, the texts cover a missing port, a port above 65535 and an empty
    // host. After a failure the line must also report itself as not open.
    for (const std::string& device :
         {refused, std::string("tcp:127.0.0.1"), std::string("tcp:127.0.0.1:99999"),
          std::string("tcp:bbs.example.org:23"), std::string("tcp::23")}) {
        SCOPED_TRACE(device);
        setenv("VEXCOM1", device.c_str(), 1);
        EXPECT_FALSE(line_open(0));
        EXPECT_FALSE(line_is_open());
    }
}

}  // namespace
