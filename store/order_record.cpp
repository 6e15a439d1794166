// store/order_record.cpp - the plain order record built and read back, the
// sealed line (crypto_box_seal in base64 behind a marker), the order key
// file's line, and a ccorder.dat split into records, sealed lines and what
// is neither.
#include "store/order_record.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

// Turns a card order into the bytes of an order record and back, in clear or sealed with
// libsodium. For writing, build_order_record fills a SecretBytes and seal_order_record can turn
// its view into one text line. For reading, split_order_file cuts a file into pieces by trying
// read_sealed_line and read_order_record on them, and open_sealed_record puts the plain record of
// a sealed line back into a SecretBytes. Parsed parts are views, so the bytes they came from must
// outlive them.
SecretBytes::SecretBytes(size_t capacity)
    : bytes_(new char[capacity > 0 ? capacity : 1]()), capacity_(capacity) {}

SecretBytes::~SecretBytes() {
    wipe();
}

bool SecretBytes::append(std::string_view s) {
    // The subtraction cannot wrap because size_ never exceeds capacity_; adding s.size() to size_
    // could overflow.
    if (s.size() > capacity_ - size_) return false;
    if (!s.empty()) std::copy(s.begin(), s.end(), bytes_.get() + size_);
    size_ += s.size();
    return true;
}

void SecretBytes::wipe() {
    // The whole capacity is wiped, not just size_ bytes: open_sealed_record writes through data()
    // before it sets the size.
    wipe_bytes(bytes_.get(), capacity_);
    size_ = 0;
}

void wipe_bytes(void* bytes, size_t count) {
    if (count > 0) sodium_memzero(bytes, count);
}

bool build_order_record(const OrderRecordParts& p, SecretBytes& record) {
    bool fits = true;
    auto line = [&](std::string_view text) {
        // Once one append fails, fits stays false and the later ones are skipped. The record then
        // holds a cut beginning, so the result must be checked before the bytes are used.
        fits = fits && record.append(text) && record.append("\r\n");
    };
    line(p.holder_name);
    line(p.holder_address);
    fits = fits && record.append(p.holder_city) && record.append(",  ") &&
           record.append(p.holder_state) && record.append("   ");
    line(p.holder_zip);
    line(p.expiry);
    line(p.card_number);
    line(p.card_number_again);
    line(p.card_type);
    if (p.agreed) line(agreement_line);
    for (std::string_view order_line : p.order_lines) line(order_line);
    line(record_end_line);
    return fits;
}

// The next line of text from `at` without its line end; at moves past it.
static std::string_view next_line(std::string_view text, size_t& at) {
    // For "ab\r\ncd" the first call returns "ab" and moves at to 4, the second returns "cd" and
    // moves it to 6, the size, which ends the callers' loops.
    size_t end = text.find('\n', at);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = next;
    return line;
}

// "city,  state   zip": the state is at most two characters, so the
// separators are looked for from the right where they can stand.
static void split_city_line(std::string_view line, OrderRecordParts& p) {
    // Going from the right lets a city contain the separator itself. The test for comma 0 matters:
    // comma - 1 would wrap to npos and start the search again from the end, for ever.
    for (size_t comma = line.rfind(",  "); comma != std::string_view::npos;
         comma = comma == 0 ? std::string_view::npos : line.rfind(",  ", comma - 1)) {
        for (int state = 2; state >= 0; --state) {
            // In "Reno,  NV   89501" comma is 4, so state 2 gives gap 9, where the three blanks
            // stand, and the zip starts at 12. The bound on gap keeps substr from throwing on a
            // short line.
            size_t gap = comma + 3 + size_t(state);
            if (gap <= line.size() && line.substr(gap, 3) == "   ") {
                p.holder_city = line.substr(0, comma);
                p.holder_state = line.substr(comma + 3, size_t(state));
                p.holder_zip = line.substr(gap + 3);
                return;
            }
        }
    }
    // Without the separators the whole line is kept as the city, and the record still counts as
    // one.
    p.holder_city = line;
    p.holder_state = p.holder_zip = std::string_view();
}

bool read_order_record(std::string_view record, OrderRecordParts& p) {
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < record.size();) lines.push_back(next_line(record, at));
    // Seven answer lines and the underscores make the eight. The count is tested first, so back()
    // is not called on an empty vector, and p is untouched on failure.
    if (lines.size() < 8 || lines.back() != record_end_line) return false;
    p = OrderRecordParts{};
    p.holder_name = lines[0];
    p.holder_address = lines[1];
    split_city_line(lines[2], p);
    p.expiry = lines[3];
    p.card_number = lines[4];
    p.card_number_again = lines[5];
    p.card_type = lines[6];
    size_t first = 7;
    if (lines.size() > 8 && lines[7] == agreement_line) {
        p.agreed = true;
        first = 8;
    }
    // The underscore line is left out. With ten lines and the agreement at index 7, only lines[8]
    // is an order line.
    p.order_lines.assign(lines.begin() + long(first), lines.end() - 1);
    return true;
}

std::string to_base64(const uint8_t* bytes, size_t count) {
    // The length macro counts the terminating zero that libsodium writes: 32 bytes give 45, cut to
    // 44 below.
    std::string text(sodium_base64_ENCODED_LEN(count, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, count, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

bool from_base64(std::string_view text, uint8_t* bytes, size_t room, size_t& count) {
    const char* end = nullptr;
    count = 0;
    if (text.empty()) return false;
    if (sodium_base642bin(bytes, room, text.data(), text.size(), nullptr, &count, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    // Given an end pointer, the decoder stops at the first foreign character and still reports
    // success, so trailing text is caught only here.
    return end == text.data() + text.size();
}

// A word of the line from `at`, up to the next space (which at moves past).
static std::string_view next_word(std::string_view line, size_t& at) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(at, end - at);
    // At the end of the line at stays at its size, so further calls give empty words, which the
    // checks in read_sealed_line refuse.
    at = end < line.size() ? end + 1 : end;
    return word;
}

static bool digits_in_form(std::string_view text, std::string_view form) {
    if (text.size() != form.size()) return false;
    for (size_t i = 0; i < form.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A 9 in the form stands for any digit; other characters must match exactly.
        if (form[i] == '9' ? !digit : text[i] != form[i]) return false;
    }
    return true;
}

bool read_sealed_line(std::string_view line, SealedLine& s) {
    if (line.size() <= plain_line_longest) return false;
    size_t at = 0;
    if (next_word(line, at) != sealed_marker) return false;
    s.date = next_word(line, at);
    s.time = next_word(line, at);
    std::string_view node = next_word(line, at);
    s.box = line.substr(at);
    if (!digits_in_form(s.date, "9999-99-99") || !digits_in_form(s.time, "99:99:99")) return false;
    // Five digits at most keep the sum below within an int and match the node % 100000 written by
    // seal_order_record.
    if (node.empty() || node.size() > 5) return false;
    s.node = 0;
    for (char c : node) {
        if (c < '0' || c > '9') return false;
        s.node = s.node * 10 + (c - '0');
    }
    // The box: base64 of at least the seal's own bytes and one byte more.
    if (s.box.size() % 4 != 0 || s.box.size() < 4 * ((crypto_box_SEALBYTES + 3) / 3)) return false;
    // Only the alphabet is checked here; misplaced padding shows up when open_sealed_record
    // decodes the box.
    for (char c : s.box) {
        bool b64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '+' || c == '/' || c == '=';
        if (!b64) return false;
    }
    return true;
}

bool seal_order_record(std::string_view record, const uint8_t key[order_key_size],
                       const LocalTime& t, int node, std::string& line) {
    if (sodium_init() < 0) return false;
    std::vector<uint8_t> box(record.size() + crypto_box_SEALBYTES);
    if (crypto_box_seal(box.data(), reinterpret_cast<const uint8_t*>(record.data()), record.size(),
                        key) != 0)
        return false;
    char head[64];
    // The remainders and the floor of 0 keep year and node in the widths read_sealed_line accepts:
    // node 123456 is written as 23456.
    std::snprintf(head, sizeof head, " %04d-%02d-%02d %02d:%02d:%02d %d ", t.year % 10000, t.month,
                  t.day, t.hour, t.minute, t.second, node < 0 ? 0 : node % 100000);
    line = sealed_marker;
    line += head;
    line += to_base64(box.data(), box.size());
    line += "\r\n";
    return true;
}

Unsealed open_sealed_record(const SealedLine& sealed, const uint8_t public_key[order_key_size],
                            const uint8_t secret_key[order_key_size], SecretBytes& record) {
    if (sodium_init() < 0) return Unsealed::damaged;
    // An upper bound, since padding only lowers the count: 68 characters get 51 bytes of room even
    // if they decode to 49.
    std::vector<uint8_t> box(sealed.box.size() / 4 * 3);
    size_t n = 0;
    if (!from_base64(sealed.box, box.data(), box.size(), n) || n <= crypto_box_SEALBYTES)
        return Unsealed::damaged;
    size_t plain = n - crypto_box_SEALBYTES;
    // crypto_box_seal_open is not told the room in record, so this test must come before it.
    if (plain > record.capacity()) return Unsealed::damaged;
    if (crypto_box_seal_open(reinterpret_cast<uint8_t*>(record.data()), box.data(), n, public_key,
                             secret_key) != 0) {
        // A box altered after sealing fails authentication just as one sealed to another key does,
        // so both end here.
        record.wipe();
        return Unsealed::not_this_key;
    }
    record.resize(plain);
    return Unsealed::ok;
}

std::string order_key_file(std::string_view config_file) {
    // "C:\STORE\DOOR.CFG" gives "C:\STORE\ORDERS.KEY"; a bare file name gives just "ORDERS.KEY".
    size_t cut = config_file.find_last_of("\\/:");
    std::string name(cut == std::string_view::npos ? std::string_view()
                                                   : config_file.substr(0, cut + 1));
    return name + "ORDERS.KEY";
}

static bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x1a';
}

bool read_key_text(std::string_view bytes, uint8_t key[order_key_size]) {
    while (!bytes.empty() && blank(bytes.front())) bytes.remove_prefix(1);
    while (!bytes.empty() && blank(bytes.back())) bytes.remove_suffix(1);
    // A base64 text of 32 bytes is 44 characters.
    if (bytes.size() != 44) return false;
    // Unpadded, 44 characters decode to 33 bytes; the spare room lets the count check refuse them.
    // The caller's key is written only on success.
    uint8_t decoded[order_key_size + 3];
    size_t n = 0;
    bool good = from_base64(bytes, decoded, sizeof decoded, n) && n == order_key_size;
    if (good) std::copy(decoded, decoded + order_key_size, key);
    wipe_bytes(decoded, sizeof decoded);
    return good;
}

std::string key_text(const uint8_t key[order_key_size]) {
    return to_base64(key, order_key_size) + "\n";
}

std::vector<OrderPiece> split_order_file(std::string_view bytes) {
    std::vector<OrderPiece> pieces;
    size_t record_at = 0;  // where the lines not yet in a piece begin
    int record_line = 1;
    bool record_open = false;  // lines of a plain record so far
    auto close_record = [&](size_t end, PieceKind kind) {
        // The piece runs from record_at to end, but record_at is not moved here; the callers do
        // that.
        if (end > record_at) pieces.push_back({kind, record_at, end - record_at, record_line});
        record_open = false;
    };
    int line_number = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t start = at;
        ++line_number;
        std::string_view line = next_line(bytes, at);
        SealedLine sealed;
        // The length test comes first, so the index just past the marker is within the line.
        bool marked = line.size() > plain_line_longest && line.starts_with(sealed_marker) &&
                      line[sealed_marker.size()] == ' ';
        if (marked) {
            // What was gathered before it is not a whole record.
            if (record_open) close_record(start, PieceKind::damaged);
            PieceKind kind =
                read_sealed_line(line, sealed) ? PieceKind::sealed : PieceKind::damaged;
            pieces.push_back({kind, start, at - start, line_number});
            record_at = at;
            continue;
        }
        if (!record_open) {
            // Blank lines count as such only between records; inside an open record an empty line
            // is an empty answer and must stay in place.
            bool empty = line.empty() || line == "\x1a";
            if (empty) {
                pieces.push_back({PieceKind::blank, start, at - start, line_number});
                record_at = at;
                continue;
            }
            record_open = true;
            record_at = start;
            record_line = line_number;
        }
        if (line == record_end_line) {
            OrderRecordParts parts;
            bool whole = read_order_record(bytes.substr(record_at, at - record_at), parts);
            close_record(at, whole ? PieceKind::plain : PieceKind::damaged);
            record_at = at;
        }
    }
    // A record cut off before its underscores still becomes a piece, so the tail of the file is
    // not lost.
    if (record_open) close_record(bytes.size(), PieceKind::damaged);
    return pieces;
}
