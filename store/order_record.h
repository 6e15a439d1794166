// store/order_record.h - the order record of ccorder.dat in its two forms,
// shared by the door and corvane-orders: the plain record (the card holder's
// answers and the order lines, a line each, ended by 55 underscores), the
// sealed line that carries it (a marker, the time and node in clear, the
// record sealed to the store's order key, in base64), the order key file
// beside the configuration, and a ccorder.dat taken apart into its pieces
// without losing a byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

constexpr size_t order_key_size = 32;  // an X25519 public or secret key
inline constexpr std::string_view record_end_line =
    "_______________________________________________________";
inline constexpr std::string_view agreement_line = "I agree with the above";
inline constexpr std::string_view sealed_marker = "CORVANE-SEALED-ORDER";
// The longest line of a plain record is an order line of 82 characters; a
// sealed line is always longer than this, so a caller's answer that begins
// with the marker is never taken for one.
constexpr size_t plain_line_longest = 100;
// Room for the longest record: seven answers, the agreement, 25 order lines
// of 255 and the underscores, each with its CR LF.
constexpr size_t order_record_room = 8192;

// Bytes that hold card data: storage of a fixed size, never moved, wiped
// when done with and at the latest when dropped.
class SecretBytes {
   public:
    explicit SecretBytes(size_t capacity);
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // False, with nothing appended, when it would not fit.
    bool append(std::string_view s);
    // The size set directly after writing into data() (at most the capacity).
    void resize(size_t n) { size_ = n < capacity_ ? n : capacity_; }
    char* data() { return bytes_.get(); }
    size_t capacity() const { return capacity_; }
    size_t size() const { return size_; }
    std::string_view view() const { return std::string_view(bytes_.get(), size_); }
    void wipe();

   private:
    std::unique_ptr<char[]> bytes_;
    size_t capacity_;
    size_t size_ = 0;
};

// Zeroes bytes in a way the compiler keeps.
void wipe_bytes(void* bytes, size_t count);

// A record's parts: views of the caller's answers when the door builds it,
// of the record's own bytes when it is read back.
struct OrderRecordParts {
    std::string_view holder_name, holder_address, holder_city, holder_state, holder_zip;
    std::string_view expiry, card_number, card_number_again, card_type;
    bool agreed = false;
    std::vector<std::string_view> order_lines;
};

// The record as the door appends it: each field exactly as typed, the city
// line "city,  state   zip", CR LF after every line. False when it does not
// fit (it always does with order_record_room).
bool build_order_record(const OrderRecordParts& parts, SecretBytes& record);
// The parts of one record (CR LF or LF line ends); false when it is not a
// record: fewer than eight lines, or not ended by the underscore line.
bool read_order_record(std::string_view record, OrderRecordParts& parts);

// A sealed line: marker, date (YYYY-MM-DD), time (HH:MM:SS), node, sealed
// box in base64, separated by one space each.
struct SealedLine {
    std::string_view date, time;
    int node = 0;
    std::string_view box;  // base64
};
// The line (its CR LF, if any, left out of it) taken apart; false when it
// is not a sealed line of that form.
bool read_sealed_line(std::string_view line, SealedLine& sealed);
// The record sealed to key (crypto_box_seal) as a whole line with its CR LF.
// False when the key cannot be sealed to.
bool seal_order_record(std::string_view record, const uint8_t key[order_key_size],
                       const LocalTime& when, int node, std::string& line);
enum class Unsealed { ok, damaged, not_this_key };
// Opens the box of a sealed line with the key pair into record.
Unsealed open_sealed_record(const SealedLine& sealed, const uint8_t public_key[order_key_size],
                            const uint8_t secret_key[order_key_size], SecretBytes& record);

// The order key file: ORDERS.KEY in the configuration file's directory (a
// DOS name, as the door's names are).
std::string order_key_file(std::string_view config_file);
// A key file's bytes: one line holding the base64 of a 32-byte key, blanks
// and a line end around it allowed. False when they hold anything else.
bool read_key_text(std::string_view bytes, uint8_t key[order_key_size]);
// The line of a key file: the base64 and a line end.
std::string key_text(const uint8_t key[order_key_size]);
// Standard base64 with padding, as the key files and sealed lines use it.
std::string to_base64(const uint8_t* bytes, size_t count);
// False when the text is not base64 or does not fit.
bool from_base64(std::string_view text, uint8_t* bytes, size_t room, size_t& count);

// One piece of a ccorder.dat. Pieces follow one another and together are
// the file, byte for byte.
enum class PieceKind {
    plain,    // a plain record, its underscore line included
    sealed,   // a sealed line with its line end
    damaged,  // lines that are neither (a cut record, a broken sealed line)
    blank,    // empty lines and a DOS end-of-file mark
};
struct OrderPiece {
    PieceKind kind;
    size_t offset, length;
    int line;  // of the piece's first line, from 1
};
std::vector<OrderPiece> split_order_file(std::string_view bytes);
