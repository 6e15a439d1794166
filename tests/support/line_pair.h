// tests/support/line_pair.h - the caller's end of a line for tests: a
// socketpair, a telnet-speaking socketpair or a pty pair, the door's end named
// in VEXCOM1, and a peer that reads with a deadline.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

enum class PairKind { socket, telnet, pty };

struct LinePair {
    PairKind kind = PairKind::socket;
    int door_fd = -1;    // the door's end (sockets); -1 for a pty, which the door opens by path
    int peer_fd = -1;    // the caller's end: the other socket, or the pty master
    std::string device;  // the VEXCOM1 text: fd:N, telnet:N or the pty slave path
    LinePair() = default;
    LinePair(const LinePair&) = delete;
    LinePair& operator=(const LinePair&) = delete;
    ~LinePair() { reset(); }
    void reset();  // both ends closed, ready to be made again
};

// Makes the pair and puts its device in VEXCOM1, with VEXCHARSET=cp437 and
// VEXCLEARHOME=off: the line passes the door's bytes as they are.
void make_line_pair(LinePair& pair, PairKind kind);
const char* pair_name(PairKind kind);

void peer_send(const LinePair& pair, std::string_view bytes);
// What has arrived at the peer by now, without waiting.
std::string peer_read_now(const LinePair& pair);
// Reads until `count` bytes have arrived or deadline_ms of real time passed.
std::string peer_read_count(const LinePair& pair, size_t count, int deadline_ms = 5000);
// Reads until `needle` has arrived or deadline_ms of real time passed.
std::string peer_read_until(const LinePair& pair, std::string_view needle, int deadline_ms = 5000);
// True when the peer sees end of file (or EIO on a pty) within the deadline;
// bytes still coming before it are discarded.
bool peer_sees_end(const LinePair& pair, int deadline_ms = 5000);
void peer_hang_up(LinePair& pair);
// Fills the door's socket buffer so that the line takes nothing more until the
// peer reads; returns the count of filler bytes the peer will read first.
size_t fill_door_side(const LinePair& pair);

// The telnet framing the door sends when a telnet line opens.
std::string telnet_greeting_bytes();

// A caller reading in small pieces on its own thread, collecting all it gets.
struct SlowReader {
    explicit SlowReader(int fd, size_t piece = 97);
    ~SlowReader();
    // Waits (real time, with a deadline) until `count` bytes came; gives them.
    std::string wait_for(size_t count, int deadline_ms = 20000);
    void stop();

   private:
    void run();
    int fd_;
    size_t piece_;
    bool stopping_ = false;
    std::string got_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};
