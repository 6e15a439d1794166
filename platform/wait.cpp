// platform/wait.cpp - the door's one way of waiting: poll() on the registered
// sources with a bounded timeout; on the fake clock an idle wait moves the clock.
#include "platform/wait.h"

#include <errno.h>
#include <poll.h>

#include "platform/clock.h"

static_assert(wait_readable == POLLIN && wait_writable == POLLOUT);

uint64_t wait_block_count = 0;

static constexpr int max_sources = 16;
static WaitSource sources[max_sources];
static int source_count = 0;
static void (*before_block)() = nullptr;
static bool (*call_ended)() = nullptr;

void wait_set_call_ended(bool (*ended)()) {
    call_ended = ended;
}

bool wait_call_ended() {
    return call_ended && call_ended();
}

void wait_register(const WaitSource& source) {
    if (source.fd < 0) return;
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == source.fd) {
            sources[i] = source;
            return;
        }
    }
    if (source_count < max_sources) sources[source_count++] = source;
}

void wait_unregister(int fd) {
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == fd) {
            for (int j = i + 1; j < source_count; ++j) sources[j - 1] = sources[j];
            --source_count;
            return;
        }
    }
}

// A callback may have dropped another source before its turn.
static bool still_registered(const WaitSource& s) {
    for (int i = 0; i < source_count; ++i) {
        if (sources[i].fd == s.fd && sources[i].ready == s.ready) return true;
    }
    return false;
}

void wait_set_before_block(void (*hook)()) {
    before_block = hook;
}

bool wait_for_events(int timeout_ms) {
    if (timeout_ms < 0) timeout_ms = 0;
    if (timeout_ms > 0) {
        // On a copy: a source may be dropped on the way.
        WaitSource waiting[max_sources];
        int count = source_count;
        for (int i = 0; i < count; ++i) waiting[i] = sources[i];
        for (int i = 0; i < count; ++i) {
            if (waiting[i].before_wait && still_registered(waiting[i])) waiting[i].before_wait();
        }
    }
    // The callbacks may register or drop sources: work on a copy.
    WaitSource polled[max_sources];
    struct pollfd fds[max_sources];
    int n = 0;
    for (int i = 0; i < source_count; ++i) {
        short events = sources[i].wanted ? sources[i].wanted() : short(POLLIN);
        if (events == 0) continue;
        polled[n] = sources[i];
        fds[n].fd = sources[i].fd;
        fds[n].events = events;
        fds[n].revents = 0;
        ++n;
    }

    int got;
    if (timeout_ms > 0 && before_block) before_block();
    if (clock_is_fake()) {
        // The fake clock never sleeps: look, and when nothing is there the
        // whole timeout has passed.
        got = poll(fds, nfds_t(n), 0);
        if (got <= 0 && timeout_ms > 0) {
            ++wait_block_count;
            clock_advance_ms(timeout_ms);
        }
    } else {
        if (timeout_ms > 0) ++wait_block_count;
        got = poll(fds, nfds_t(n), timeout_ms);
    }
    if (got <= 0) return false;  // timeout, or a signal (EINTR): the caller looks again

    bool ready = false;
    for (int i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        ready = true;
        if (polled[i].ready && still_registered(polled[i])) polled[i].ready(fds[i].revents);
    }
    return ready;
}
