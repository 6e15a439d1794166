// tests/store/order_record_test.cpp - the order record's two forms: a plain
// record read back into its parts, sealed and opened byte for byte, the
// sealed line's form, the order key file's line, and a ccorder.dat split
// into its pieces without losing a byte.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "store/order_record.h"

namespace {

std::string lines(const std::vector<std::string>& l) {
    std::string text;
    for (const auto& s : l) text += s + "\r\n";
    return text;
}

// The line that closes a record. The parentheses matter: in braces, 55 would be taken as the
// character '7' and the string would be two characters long.
const std::string underscores(55, '_');

// The fixed part is seven lines, with the card number in twice and the third line joining city,
// state and zip: a comma and two spaces, then three spaces. The agreement line and the order lines
// are optional: (true, 1) gives 7 + 1 + 1 and the closing line, ten in all, and (false, 0) gives
// eight.
std::string jane_record(bool agreed, int order_lines) {
    std::vector<std::string> l = {
        "JANE Q HOLDER", "12 HARBOUR LANE",     "CORVANE BAY,  CV   01234",
        "0930",          "4111-1111-1111-1111", "4111-1111-1111-1111",
        "VISA"};
    if (agreed) l.push_back("I agree with the above");
    for (int i = 1; i <= order_lines; ++i)
        l.push_back("Product =  ITEM " + std::to_string(i) + "  Quantity =  1  Price =  1.00  ");
    l.push_back(underscores);
    return lines(l);
}

struct KeyPair {
    KeyPair() {
        // EXPECT, because a constructor cannot use ASSERT, which returns from the function.
        // Several pairs may be made in one run: sodium_init returns 1 on later calls.
        EXPECT_GE(sodium_init(), 0);
        crypto_box_keypair(public_key, secret_key);
    }
    uint8_t public_key[order_key_size], secret_key[order_key_size];
};

// Fixed, so that the tests can write out the head of a sealed line. The one-digit month, day,
// minute and second show the zero padding: 2026-03-05 and 14:07:09.
const LocalTime when = {2026, 3, 5, 14, 7, 9, 0};

}  // namespace

TEST(OrderRecord, BuiltFromItsPartsAndReadBackTheSame) {
    for (bool agreed : {true, false}) {
        for (int n : {0, 1, 25}) {
            SCOPED_TRACE(std::to_string(n) + (agreed ? " lines, agreed" : " lines"));
            std::string text = jane_record(agreed, n);
            OrderRecordParts parts;
            ASSERT_TRUE(read_order_record(text, parts));
            EXPECT_EQ(parts.holder_city, "CORVANE BAY");
            EXPECT_EQ(parts.holder_state, "CV");
            EXPECT_EQ(parts.holder_zip, "01234");
            EXPECT_EQ(parts.card_number, "4111-1111-1111-1111");
            EXPECT_EQ(parts.agreed, agreed);
            EXPECT_EQ(parts.order_lines.size(), size_t(n));
            SecretBytes built(order_record_room);
            ASSERT_TRUE(build_order_record(parts, built));
            // Comparing the whole text pins what the separate fields do not: the separators, the
            // line ends and the closing line. With n at 25 it also shows that order_record_room is
            // enough for 25 order lines.
            EXPECT_EQ(built.view(), text);
        }
    }
}

TEST(OrderRecord, CityLinesAndRecordsThatAreNotOnes) {
    // The city ends at the last comma with two spaces, so in "A,  B,  CV   1" it is "A,  B"; three
    // spaces then part state from zip. Where that pattern is missing, the whole line is the city,
    // and state and zip are empty.
    struct Case {
        const char* line;
        const char *city, *state, *zip;
    } cases[] = {
        {"A,  B,  CV   1", "A,  B", "CV", "1"},  // the separator in the city
        {"CITY,  C   ZIP 9", "CITY", "C", "ZIP 9"},
        {"CITY,     ", "CITY", "", ""},  // state and zip typed empty
        {"NO SEPARATORS", "NO SEPARATORS", "", ""},
        {"CV   ,  ", "CV   ,  ", "", ""},  // the separator at the very end
    };
    for (const auto& c : cases) {
        OrderRecordParts p;
        std::string text =
            lines({"NAME", "ADDR", c.line, "0930", "4", "4", "VISA", "LINE", underscores});
        ASSERT_TRUE(read_order_record(text, p)) << c.line;
        EXPECT_EQ(p.holder_city, c.city) << c.line;
        EXPECT_EQ(p.holder_state, c.state) << c.line;
        EXPECT_EQ(p.holder_zip, c.zip) << c.line;
    }
    OrderRecordParts p;
    // Six lines before the underscores are one short of the fixed seven; the next record has eight
    // lines but no closing line. Both are refused.
    EXPECT_FALSE(read_order_record(lines({"A", "B", "C", "D", "E", "F", underscores}), p));
    EXPECT_FALSE(read_order_record(lines({"A", "B", "C", "D", "E", "F", "G", "H"}), p));
}

TEST(SealedOrder, OpensToThePlainRecordByteForByte) {
    KeyPair keys;
    for (bool agreed : {true, false}) {
        for (int n : {1, 25}) {
            std::string record = jane_record(agreed, n), line;
            ASSERT_TRUE(seal_order_record(record, keys.public_key, when, 7, line));
            ASSERT_TRUE(line.ends_with("\r\n"));
            EXPECT_EQ(line.find("JANE"), std::string::npos);
            EXPECT_EQ(line.find("4111"), std::string::npos);
            SealedLine sealed;
            ASSERT_TRUE(
                read_sealed_line(std::string_view(line).substr(0, line.size() - 2), sealed));
            EXPECT_EQ(sealed.date, "2026-03-05");
            EXPECT_EQ(sealed.time, "14:07:09");
            EXPECT_EQ(sealed.node, 7);
            SecretBytes opened(order_record_room);
            ASSERT_EQ(open_sealed_record(sealed, keys.public_key, keys.secret_key, opened),
                      Unsealed::ok);
            EXPECT_EQ(opened.view(), record);

            // The buffer still holds the record opened just above. A failed opening has to empty
            // it, or the caller would be left with the earlier plain text.
            KeyPair other;
            EXPECT_EQ(open_sealed_record(sealed, other.public_key, other.secret_key, opened),
                      Unsealed::not_this_key);
            EXPECT_TRUE(opened.view().empty());
        }
    }
}

TEST(SealedOrder, LinesThatAreNotSealedOrders) {
    KeyPair keys;
    std::string good;
    ASSERT_TRUE(seal_order_record(jane_record(true, 1), keys.public_key, when, 1, good));
    good.resize(good.size() - 2);
    // The head is 43 characters: the marker and a space (21), the date and a space (11), the time
    // and a space (9), the node and a space (2). What follows it in `good` is the base64 box,
    // which the cases below put behind heads of their own.
    std::string head = "CORVANE-SEALED-ORDER 2026-03-05 14:07:09 1 ";
    std::string box = good.substr(head.size());
    struct Case {
        const char* what;
        std::string line;
        bool sealed;
    };
    const Case cases[] = {
        {"as sealed", good, true},
        {"another marker", "CORVANE-SEALED-ORDEX" + good.substr(20), false},
        {"a date not in form", "CORVANE-SEALED-ORDER 26-03-05 14:07:09 1 " + box, false},
        {"a node that is not a number", "CORVANE-SEALED-ORDER 2026-03-05 14:07:09 x " + box, false},
        {"two spaces", "CORVANE-SEALED-ORDER  2026-03-05 14:07:09 1 " + box, false},
        {"a box cut short of a whole group", head + box.substr(0, box.size() - 1), false},
        {"a box with a character outside base64", head + "*" + box.substr(1), false},
        {"a short line starting with the marker", "CORVANE-SEALED-ORDER 2026-03-05 x", false},
    };
    for (const auto& c : cases) {
        SealedLine s;
        EXPECT_EQ(read_sealed_line(c.line, s), c.sealed) << c.what;
    }
    // Well formed, but the box's bytes changed: it does not open.
    std::string changed = good;
    // The new character differs from the old one and is still base64, so the line reads as sealed
    // and the change shows up at opening. Character 10 of the box, counted from 0, lies in its
    // third group of four and carries bits of bytes 7 and 8.
    changed[head.size() + 10] = changed[head.size() + 10] == 'A' ? 'B' : 'A';
    SealedLine s;
    ASSERT_TRUE(read_sealed_line(changed, s));
    SecretBytes opened(order_record_room);
    EXPECT_NE(open_sealed_record(s, keys.public_key, keys.secret_key, opened), Unsealed::ok);
}

TEST(OrderKeyFile, OneLineOfBase64OfThirtyTwoBytes) {
    uint8_t key[order_key_size];
    for (size_t i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 7 + 1);
    std::string text = key_text(key);
    // 32 bytes make ten groups of three and two bytes over: eleven groups of four characters, 44
    // with one '=' at the end, plus the line feed.
    ASSERT_EQ(text.size(), 45u);
    std::string b64 = text.substr(0, 44);
    struct Case {
        const char* what;
        std::string bytes;
        bool good;
    };
    // Blanks and line ends around the key are accepted, but its '=' is required. The row that
    // joins 40 characters and the 44 is base64 of 30 + 32 = 62 bytes, too long for a key; '_'
    // belongs to the URL form of base64 and is refused.
    const Case cases[] = {
        {"as written", text, true},
        {"CR LF and blanks around it", "  " + b64 + " \r\n\r\n", true},
        {"no line end", b64, true},
        {"empty", "", false},
        {"one character short", b64.substr(1), false},
        {"padding missing", b64.substr(0, 43), false},
        {"48 bytes", key_text(key).substr(0, 40) + b64 + "\n", false},
        {"two keys", b64 + "\n" + b64 + "\n", false},
        {"a character outside base64", "!" + b64.substr(1), false},
        {"base64url", std::string(44, '_'), false},
    };
    for (const auto& c : cases) {
        uint8_t got[order_key_size] = {};
        EXPECT_EQ(read_key_text(c.bytes, got), c.good) << c.what;
        if (c.good) {
            EXPECT_EQ(std::string(got, got + 32), std::string(key, key + 32)) << c.what;
        }
    }
    // The key file's name takes the place of whatever follows the last slash or backslash; a bare
    // name has no directory to keep.
    EXPECT_EQ(order_key_file("C:\\STORE\\CORVSTR.CNF"), "C:\\STORE\\ORDERS.KEY");
    EXPECT_EQ(order_key_file("/srv/bbs/corvstr.cnf"), "/srv/bbs/ORDERS.KEY");
    EXPECT_EQ(order_key_file("CORVSTR.CNF"), "ORDERS.KEY");
}

TEST(OrderFile, SplitIntoItsPiecesWithoutLosingAByte) {
    KeyPair keys;
    std::string sealed;
    ASSERT_TRUE(seal_order_record(jane_record(true, 2), keys.public_key, when, 3, sealed));
    // A caller who typed the marker as the name: a plain record all the same.
    std::string named = lines({"CORVANE-SEALED-ORDER", "ADDR", "C,  S   Z", "0930", "4111", "4111",
                               "VISA", "LINE", underscores});
    // The head is in form, but '#' is not base64. Such a line is a damaged piece of its own, and
    // the sealed line after it is still found.
    std::string broken =
        "CORVANE-SEALED-ORDER 2026-03-05 14:07:09 1 " + std::string(120, '#') + "\r\n";
    std::string torn = "JANE\r\n12 HARBOUR";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, PieceKind>> pieces;
    };
    const Case cases[] = {
        {"plain, sealed, plain",
         {{jane_record(true, 1), PieceKind::plain},
          {sealed, PieceKind::sealed},
          {jane_record(false, 3), PieceKind::plain}}},
        {"a record whose name is the marker", {{named, PieceKind::plain}}},
        {"a broken sealed line between two records",
         {{jane_record(true, 1), PieceKind::plain},
          {broken, PieceKind::damaged},
          {sealed, PieceKind::sealed}}},
        {"a record cut short before a sealed line",
         {{"JANE\r\nADDR\r\n", PieceKind::damaged}, {sealed, PieceKind::sealed}}},
        {"a torn end", {{sealed, PieceKind::sealed}, {torn, PieceKind::damaged}}},
        {"too few lines for a record", {{lines({"A", "B", underscores}), PieceKind::damaged}}},
        {"blank lines and an end-of-file mark",
         {{"\r\n", PieceKind::blank}, {sealed, PieceKind::sealed}, {"\x1a", PieceKind::blank}}},
        {"LF line ends",
         {{"A\nB\nC,  S   Z\nD\nE\nE\nV\nL\n" + underscores + "\n", PieceKind::plain}}},
    };
    for (const auto& c : cases) {
        std::string file;
        for (const auto& [text, kind] : c.pieces) file += text;
        std::vector<OrderPiece> got = split_order_file(file);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.what;
        size_t at = 0;
        int line = 1;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.pieces[i].second) << c.what << ", piece " << i;
            EXPECT_EQ(got[i].offset, at) << c.what << ", piece " << i;
            EXPECT_EQ(file.substr(got[i].offset, got[i].length), c.pieces[i].first) << c.what;
            EXPECT_EQ(got[i].line, line) << c.what << ", piece " << i;
            at += got[i].length;
            for (char ch : c.pieces[i].first) line += ch == '\n';
        }
        EXPECT_EQ(at, file.size()) << c.what;
    }
}
