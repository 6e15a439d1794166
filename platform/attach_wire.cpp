// platform/attach_wire.cpp - the console socket's wire: the table of message
// kinds, the reader that collects a stream's bytes into whole messages on
// either side, and the writers of the messages.
#include "platform/attach_wire.h"

#include <algorithm>
#include <cstring>

constexpr int row_message_size = 2 + 2 * screen_columns;
constexpr int max_name = 64;
constexpr int max_piece = 255;  // of the shell's bytes in one message
static_assert(sizeof(AttachReader::bytes) >= row_message_size &&
              sizeof(AttachReader::bytes) >= 8 + max_name &&
              sizeof(AttachReader::bytes) >= 6 + max_name &&
              sizeof(AttachReader::bytes) >= 2 + max_piece);

// One row per message type: who may send it, its length, and the place of a
// byte that adds its own value to the length (-1: none) with that value's
// greatest.
struct AttachMessageKind {
    uint8_t type;
    bool from_door;
    int length;
    int extra_at;
    int extra_max;
};

static const AttachMessageKind message_kinds[] = {
    {'H', true, 8, 7, max_name},   {'R', true, row_message_size, -1, 0},
    {'C', true, 3, -1, 0},         {'B', true, 1, -1, 0},
    {'D', true, 1, -1, 0},         {'T', true, 2, 1, max_piece},
    {'E', true, 1, -1, 0},         {'S', false, 1, -1, 0},
    {'K', false, 3, -1, 0},        {'W', false, 6, 5, max_name},
    {'I', false, 2, 1, max_piece},
};

static const AttachMessageKind* kind_of(uint8_t type, bool from_door) {
    for (const AttachMessageKind& k : message_kinds) {
        if (k.type == type && k.from_door == from_door) return &k;
    }
    return nullptr;
}

// The length of a message of kind k of which have bytes are in: the whole
// once its length byte is in, else up to that byte; -1 when that byte says
// more than the message may carry.
static int wanted(const AttachMessageKind& k, const uint8_t* bytes, std::ptrdiff_t have) {
    if (k.extra_at < 0) return k.length;
    if (have <= k.extra_at) return k.extra_at + 1;
    if (bytes[k.extra_at] > k.extra_max) return -1;
    return k.length + bytes[k.extra_at];
}

// Takes bytes from data until a message is whole (true: message and length
// name it, in place when it came in one piece, else in r.bytes) or data ends
// (false). A byte that starts no message breaks the stream.
static bool next_message(AttachReader& r, const uint8_t*& data, const uint8_t* end, bool from_door,
                         const uint8_t*& message, int& length) {
    while (data < end) {
        if (r.have == 0) {
            r.kind = kind_of(*data, from_door);
            if (!r.kind) {
                r.broken = true;
                return false;
            }
            int want = wanted(*r.kind, data, end - data);
            if (want < 0) {
                r.broken = true;
                return false;
            }
            if (end - data >= want) {
                message = data;
                length = want;
                data += want;
                return true;
            }
        }
        int take =
            int(std::min<std::ptrdiff_t>(wanted(*r.kind, r.bytes, r.have) - r.have, end - data));
        std::memcpy(r.bytes + r.have, data, size_t(take));
        r.have += take;
        data += take;
        int want = wanted(*r.kind, r.bytes, r.have);
        if (want < 0) {
            r.broken = true;
            return false;
        }
        if (r.have == want) {
            message = r.bytes;
            length = want;
            r.have = 0;
            return true;
        }
    }
    return false;
}

static int word_at(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

static std::string bytes_at(const uint8_t* p, int count) {
    return std::string(reinterpret_cast<const char*>(p), size_t(count));
}

bool attach_door_reads(AttachReader& r, const uint8_t* data, size_t size, AttachAsked& asked,
                       AttachKeyTaker take_key) {
    const uint8_t* end = data + size;
    const uint8_t* m;
    int length;
    while (!r.broken && next_message(r, data, end, false, m, length)) {
        switch (m[0]) {
            case 'S':
                asked.watching = true;
                asked.show = true;
                break;
            case 'W':
                asked.sized = true;
                asked.rows = word_at(m + 1);
                asked.columns = word_at(m + 3);
                asked.term = bytes_at(m + 6, m[5]);
                break;
            case 'I':
                if (asked.typed.size() + m[1] <= attach_max_typed)
                    asked.typed += bytes_at(m + 2, m[1]);
                break;
            default:
                if (!asked.watching) break;
                if (asked.keys_typed) {
                    if (m[1] != 0 && asked.typed.size() < attach_max_typed)
                        asked.typed += char(m[1]);
                } else if (take_key && (m[1] != 0 || m[2] != 0)) {
                    take_key(m[1], m[2]);
                }
                break;
        }
    }
    return !r.broken;
}

bool attach_client_reads(AttachReader& r, const uint8_t* data, size_t size, AttachView& view,
                         ScreenModel& model) {
    const uint8_t* end = data + size;
    const uint8_t* m;
    int length;
    while (!r.broken && next_message(r, data, end, true, m, length)) {
        switch (m[0]) {
            case 'H':
                view.hello.version = m[1];
                view.hello.node = word_at(m + 2);
                view.hello.activity = char(m[4]);
                view.hello.minutes_left = int16_t(word_at(m + 5));
                view.hello.caller.assign(reinterpret_cast<const char*>(m + 8), m[7]);
                view.have_hello = true;
                break;
            case 'R':
                if (m[1] >= 1 && m[1] <= screen_rows) {
                    ScreenCell* cells = model.cells[m[1] - 1];
                    for (int c = 0; c < screen_columns; ++c)
                        cells[c] = {m[2 + 2 * c], m[3 + 2 * c]};
                    model.row_dirty[m[1] - 1] = true;
                }
                break;
            case 'C':
                model.cursor_col = std::clamp(int(m[1]), 1, screen_columns);
                model.cursor_row = std::clamp(int(m[2]), 1, screen_rows);
                break;
            case 'B':
                model.bell_pending = true;
                ++model.bells;
                break;
            case 'T':
                view.shell_running = true;
                view.shell_output += bytes_at(m + 2, m[1]);
                break;
            case 'E':
                view.shell_running = false;
                view.shell_ended = true;
                break;
            default:
                view.frame_done = true;
                break;
        }
    }
    return !r.broken;
}

std::string attach_hello_bytes(const AttachHello& hello) {
    std::string name = hello.caller.substr(0, max_name);
    std::string out = "H";
    out += char(attach_version);
    out += char(hello.node & 0xFF);
    out += char((hello.node >> 8) & 0xFF);
    out += hello.activity;
    out += char(hello.minutes_left & 0xFF);
    out += char((hello.minutes_left >> 8) & 0xFF);
    out += char(name.size());
    return out + name;
}

std::string attach_key_bytes(uint8_t ascii, uint8_t scan) {
    return std::string{'K', char(ascii), char(scan)};
}

std::string attach_show_bytes() {
    return "S";
}

std::string attach_size_bytes(int rows, int columns, const std::string& term) {
    std::string name = term.substr(0, max_name);
    std::string out = "W";
    for (int v : {rows, columns}) {
        v = std::clamp(v, 0, 0xFFFF);
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    out += char(name.size());
    return out + name;
}

// Pieces of at most max_piece bytes, each behind its type and length; an
// empty text is one empty message.
static std::string pieces(char type, std::string_view bytes) {
    std::string out;
    do {
        std::string_view piece = bytes.substr(0, max_piece);
        bytes.remove_prefix(piece.size());
        out += type;
        out += char(piece.size());
        out += piece;
    } while (!bytes.empty());
    return out;
}

std::string attach_typed_bytes(std::string_view typed) {
    return pieces('I', typed);
}

std::string attach_shell_bytes(std::string_view output) {
    return pieces('T', output);
}
