// sysop/order_desk.cpp - corvane-orders: keygen, list, show, export, done and
// purge over the ccorder.dat of every department of a store. Orders are
// numbered across the departments in file order; a sealed one is opened
// with the sysop's private key; done marks live beside each order file in
// ccorder.done, one BLAKE2b digest of a record per line, so the door's file
// keeps its format; purge rewrites an order file whole under the door's lock.
#include "sysop/order_desk.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/charset.h"
#include "platform/desk_io.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "store/store_config.h"

// ---- what the desk shows ----------------------------------------------------------

std::string masked_card_number(std::string_view number) {
    // The digits are counted before anything is masked, because the second pass must know how far
    // each digit stands from the end.
    int digits = 0;
    for (char c : number) digits += c >= '0' && c <= '9';
    // With 16 digits the first 6 and last 4 show and 6 are starred; with 13 only 3 are starred;
    // with 8 to 12 only the last 4 show; with fewer than 8 none do.
    int first = digits >= 13 ? 6 : 0;
    int last = digits >= 8 ? 4 : 0;
    std::string shown;
    int seen = 0;
    for (char c : number) {
        if (c >= '0' && c <= '9') {
            ++seen;
            // For 16 digits this passes positions 1 to 6 and 13 to 16. When last is 0 the second
            // test cannot hold, since seen never exceeds digits.
            shown += seen <= first || seen > digits - last ? c : '*';
        } else {
            // Blanks and dashes stay so the grouping of the number is still readable; any other
            // character typed into the field is starred as well, without counting as a digit.
            shown += c == '-' || c == ' ' ? c : '*';
        }
    }
    return shown;
}

// Takes "Product =  Mug  Quantity =  2  Price =  5.00  " apart into "Mug", "2" and "5.00". Export
// ignores the result, because the three outputs are set in either case.
bool split_order_line(std::string_view line, std::string& product, std::string& quantity,
                      std::string& price) {
    constexpr std::string_view p = "Product =  ", q = "  Quantity =  ", r = "  Price =  ";
    // Searched from the right, so a product name that itself contains one of these labels does not
    // cut the line too early.
    size_t at_q = line.rfind(q), at_r = line.rfind(r);
    bool good = line.starts_with(p) && line.ends_with("  ") && at_q != std::string_view::npos &&
                at_r != std::string_view::npos && at_q >= p.size() - 2 && at_r >= at_q + q.size() &&
                at_r + r.size() <= line.size() - 2;
    // A line of another shape goes whole into product with the other two empty, so a caller still
    // shows all of its text.
    if (!good) {
        product = line;
        quantity.clear();
        price.clear();
        return false;
    }
    product = line.substr(p.size(), at_q - p.size());
    quantity = line.substr(at_q + q.size(), at_r - at_q - q.size());
    // The 2 taken off is the pair of closing blanks that the check above insisted on.
    price = line.substr(at_r + r.size(), line.size() - 2 - at_r - r.size());
    return true;
}

// Code page 437 as UTF-8, for the sysop's terminal, a spreadsheet or JSON.
static std::string utf8(std::string_view cp437) {
    // The state is made afresh for each text, so nothing is carried over from one field into the
    // next.
    CharsetState s;
    s.profile = Charset::utf8;
    std::string out;
    charset_encode(s, reinterpret_cast<const uint8_t*>(cp437.data()), int(cp437.size()), out);
    return out;
}

static void put(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Complaints go to standard error, so an export redirected to a file holds nothing but its data.
static void complain(const std::string& text) {
    std::fprintf(stderr, "corvane-orders: %s\n", text.c_str());
}

// ---- the store's orders -------------------------------------------------------------

struct DeskOptions {
    std::string command;
    std::string config;
    // As typed and not yet checked against the store; order_numbered does that once the orders are
    // gathered.
    std::vector<long> numbers;
    std::string key_file;         // --key: the private key file
    std::string passphrase_file;  // --passphrase-file: "-" standard input
    bool passphrase = false;      // keygen --passphrase
    // Export wants exactly one of csv and json; full lifts the masking of card number and expiry
    // there.
    bool csv = false, json = false, full = false;
};

// One order that gather kept, plain or sealed; blank and damaged pieces never become one. Its
// number is its place in desk.orders plus one, which order_numbered relies on.
struct DeskOrder {
    int number = 0;
    int department = 0;
    PieceKind kind = PieceKind::plain;
    std::string bytes;  // the record, or the sealed line
    // Filled only once desk.orders has stopped growing: moving a short string can move its
    // characters too, and the views would then point at the old place.
    SealedLine sealed;  // views into bytes
    std::string mark;   // the done mark
    bool done = false;
    int line = 0;
};

// One per department, in order, even where there is no order file, so that desk.files[department -
// 1] always finds the right one.
struct DeskFile {
    int department = 0;
    std::string path;  // of ccorder.dat
    std::string done_path;
    // Set only after the order file has been read; purge passes over departments without it.
    bool present = false;
};

// Everything one run of the program works on. gather fills files and orders, load_key_pair fills
// the keys on first need, and order_desk_main wipes the secret key after the command.
struct Desk {
    DeskOptions options;
    StoreConfig config;
    std::vector<DeskFile> files;
    std::vector<DeskOrder> orders;
    // A count, but used only as zero or not: list, export and purge turn anything above zero into
    // exit code 1.
    int trouble = 0;  // something was skipped or could not be done
    // The key pair, once asked for.
    bool key_tried = false, key_ready = false;
    uint8_t public_key[order_key_size] = {};
    uint8_t secret_key[order_key_size] = {};
};

// In milliseconds, handed to open_locked for each department's file by both gather and purge.
constexpr int lock_wait_ms = 30000;

// Two lower-case digits a byte, high half first: 0xA7 becomes "a7". Marks are compared as text, so
// changing the case would orphan those already in a done file.
static std::string hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// A record's done mark: the BLAKE2b digest of its bytes as they stand in
// the file (the sealed line for a sealed order, so no key is needed).
static std::string mark_of(std::string_view bytes) {
    // 16 bytes make the 32 characters that read_marks looks for, so the two sizes must change
    // together. Identical records share one mark, which is why marks are counted and not just
    // collected.
    uint8_t digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(bytes.data()),
                       bytes.size(), nullptr, 0);
    return hex(digest, sizeof digest);
}

// The marks of a done file, each as often as it stands there.
static std::map<std::string, int> read_marks(const std::string& path) {
    std::map<std::string, int> marks;
    std::string bytes, error;
    bool missing = false;
    // No done file is the usual state until a first order is marked, so it gives no marks and no
    // complaint. Reading stops being possible above 64 MiB.
    if (!read_small_file(path, size_t(64) << 20, bytes, missing, error)) {
        if (!missing) complain(error);
        return marks;
    }
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        // A last line without a line end still counts as a mark.
        if (end == std::string::npos) end = bytes.size();
        std::string mark = bytes.substr(at, end - at);
        while (!mark.empty() && (mark.back() == '\r' || mark.back() == ' ')) mark.pop_back();
        // Lines of any other length are passed over. The characters themselves are not checked, as
        // a line that is no digest simply matches no record.
        if (mark.size() == 32) ++marks[mark];
        at = end + 1;
    }
    return marks;
}

// The configuration's departments are indexed from 1, unlike desk.files, which starts at 0.
static std::string department_name(const Desk& desk, int department) {
    return utf8(desk.config.departments[department].name.view());
}

static std::string where(const DeskFile& file, int line) {
    return file.path + " line " + std::to_string(line);
}

// Reads every department's orders, numbered in file order.
static bool gather(Desk& desk) {
    for (int d = 1; d <= desk.config.department_count; ++d) {
        std::string dir(desk.config.departments[d].directory.view());
        // The names are joined without a separator, so a directory that is not empty must already
        // end in one.
        DeskFile file{d, host_path(dir + "ccorder.dat"), host_path(dir + "ccorder.done"), false};
        // Added before the file is opened, so a department that is missing or unreadable still
        // takes up its slot.
        desk.files.push_back(file);
        LockedFile f;
        std::string error, bytes;
        LockedOpen opened = open_locked(file.path, false, lock_wait_ms, f, error);
        // A department without an order file has no orders yet; that is no trouble.
        if (opened == LockedOpen::missing) continue;
        if (opened != LockedOpen::open || !read_locked(f, bytes, error)) {
            close_locked(f);
            complain(error);
            ++desk.trouble;
            continue;
        }
        // The door needs this lock to write, so it is given back as soon as the bytes are copied;
        // all the rest works on the copy.
        close_locked(f);
        desk.files.back().present = true;
        std::map<std::string, int> marks = read_marks(file.done_path);
        for (const OrderPiece& p : split_order_file(bytes)) {
            if (p.kind == PieceKind::blank) continue;
            // Damaged lines get no number, so the orders after them are counted as if they were
            // not there.
            if (p.kind == PieceKind::damaged) {
                complain(where(file, p.line) + ": damaged lines (" + std::to_string(p.length) +
                         " bytes), skipped");
                ++desk.trouble;
                continue;
            }
            DeskOrder o;
            // With 3 orders in department 1 and 2 in department 2, the second department holds 4
            // and 5. The numbers are places and are stored nowhere, so they hold only while the
            // order files stay as they are; purging one order of department 1 makes them 3 and 4.
            o.number = int(desk.orders.size()) + 1;
            o.department = d;
            o.kind = p.kind;
            o.bytes = bytes.substr(p.offset, p.length);
            o.line = p.line;
            o.mark = mark_of(o.bytes);
            auto m = marks.find(o.mark);
            // Each mark is used up by one record. Of two identical records with a single mark, the
            // first counts as done and the second stays open.
            if (m != marks.end() && m->second > 0) {
                o.done = true;
                --m->second;
            }
            desk.orders.push_back(std::move(o));
        }
    }
    // The sealed line's views point into the order's own bytes, now settled.
    for (DeskOrder& o : desk.orders) {
        // Plain orders carry no date, time or node, so their sealed part stays empty and must not
        // be read.
        if (o.kind != PieceKind::sealed) continue;
        // The line end is cut from the view only; it stays in o.bytes, since the mark was taken
        // over the record with it.
        std::string_view line(o.bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        read_sealed_line(line, o.sealed);
    }
    return true;
}

// Asks in a fixed order: standard input when the option is "-", else the named file, else the
// terminal. Whoever receives the passphrase must wipe it.
static bool read_passphrase(const Desk& desk, const std::string& prompt, std::string& passphrase) {
    const std::string& from = desk.options.passphrase_file;
    if (from == "-") {
        if (read_standard_input_line(1024, passphrase)) return true;
        complain("no passphrase on standard input");
        return false;
    }
    if (!from.empty()) {
        std::string bytes, error;
        bool missing = false;
        if (!read_small_file(from, 4096, bytes, missing, error)) {
            complain(error);
            return false;
        }
        // Without a line end find gives npos and the whole file is the passphrase. A carriage
        // return before the line end is dropped, so a file with DOS line ends gives the same
        // passphrase.
        size_t end = bytes.find('\n');
        passphrase = bytes.substr(0, end);
        if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
        // This buffer held the passphrase too, so it is cleared before it is freed.
        wipe_bytes(bytes.data(), bytes.size());
        return true;
    }
    if (read_terminal_secret(prompt, passphrase)) return true;
    complain(
        "no terminal to ask for the passphrase on: give --passphrase-file FILE (- for standard "
        "input)");
    return false;
}

static std::string fingerprint(const uint8_t public_key[order_key_size]) {
    uint8_t digest[8];
    crypto_generichash(digest, sizeof digest, public_key, order_key_size, nullptr, 0);
    return hex(digest, sizeof digest);
}

static std::string public_key_path(const Desk& desk) {
    return host_path(order_key_file(desk.options.config));
}

static std::string default_secret_key_path(const uint8_t public_key[order_key_size]) {
    // The fingerprint in the name lets the keys of several stores lie in one directory, and lets
    // the right one be found from the store's public key alone.
    return sysop_settings_directory() + "/orders-" + fingerprint(public_key) + ".key";
}

static bool read_public_key(const Desk& desk, uint8_t key[order_key_size]) {
    std::string path = public_key_path(desk), bytes, error;
    bool missing = false;
    if (!read_small_file(path, 4096, bytes, missing, error)) {
        complain(missing ? "the store has no order key (" + path + "): make one with keygen"
                         : error);
        return false;
    }
    if (!read_key_text(bytes, key)) {
        complain(path + " is not an order key (one line, the base64 of 32 bytes)");
        return false;
    }
    return true;
}

// The key pair for opening sealed orders, found and unlocked once.
static bool load_key_pair(Desk& desk) {
    // One attempt a run, and its failure is remembered: a store with 40 sealed orders asks for the
    // passphrase once and complains once.
    if (desk.key_tried) return desk.key_ready;
    // Set before the first step that can fail, so every early return below counts as the one
    // attempt.
    desk.key_tried = true;
    if (!read_public_key(desk, desk.public_key)) return false;
    std::string path = desk.options.key_file.empty() ? default_secret_key_path(desk.public_key)
                                                     : desk.options.key_file;
    std::string bytes, error;
    bool missing = false;
    if (!read_small_file(path, 4096, bytes, missing, error)) {
        complain(missing ? "no private key at " + path +
                               " (keygen makes it there; --key FILE names another)"
                         : error);
        return false;
    }
    SecretKeyFile file;
    bool read = read_secret_key_file(bytes, file);
    // Cleared before the result is looked at, so the key text is gone whether or not it could be
    // read.
    wipe_bytes(bytes.data(), bytes.size());
    if (!read) {
        complain(path + " is not a private order key");
        return false;
    }
    // An unprotected file already holds the key in file.key; a protected one has it there only
    // after unlocking.
    if (file.is_protected) {
        std::string passphrase;
        if (!read_passphrase(desk, "Passphrase for " + path + ": ", passphrase)) return false;
        bool opened = unlock_secret_key(file, passphrase);
        wipe_bytes(passphrase.data(), passphrase.size());
        if (!opened) {
            complain("wrong passphrase for " + path);
            wipe_bytes(&file, sizeof file);
            return false;
        }
    }
    uint8_t derived[order_key_size];
    // The public key is worked out again from the private one and compared with the store's. A
    // wrong --key file is thus named here, once, and not blamed on each sealed order in turn.
    crypto_scalarmult_base(derived, file.key);
    bool belongs = sodium_memcmp(derived, desk.public_key, order_key_size) == 0;
    std::memcpy(desk.secret_key, file.key, order_key_size);
    wipe_bytes(&file, sizeof file);
    if (!belongs) {
        complain(path + " does not belong to " + public_key_path(desk));
        return false;
    }
    // Set last, because secret_key has been filled even when the pair did not match; only
    // key_ready says that it may be used.
    desk.key_ready = true;
    return true;
}

// An order's record: the plain one as it stands, a sealed one opened.
static bool record_of(Desk& desk, const DeskOrder& o, SecretBytes& record, bool quiet = false) {
    // Callers use one buffer for many orders, so what the previous one left is cleared first, also
    // when this one then fails.
    record.wipe();
    // A plain record is handed over without being parsed; list and export run read_order_record on
    // it themselves.
    if (o.kind == PieceKind::plain) return record.append(o.bytes);
    // No trouble is counted for a missing key, as load_key_pair has said why. The callers act on
    // it: list shows the row unopened, show returns 1, export gives up.
    if (!load_key_pair(desk)) return false;
    Unsealed u = open_sealed_record(o.sealed, desk.public_key, desk.secret_key, record);
    OrderRecordParts parts;
    // Opening is not enough: the contents must also read as an order, otherwise it is reported as
    // damaged.
    if (u == Unsealed::ok && read_order_record(record.view(), parts)) return true;
    if (!quiet) {
        complain(where(desk.files[size_t(o.department - 1)], o.line) +
                 (u == Unsealed::not_this_key ? ": a sealed order that this key does not open "
                                                "(damaged, or sealed to another key), skipped"
                                              : ": a damaged sealed order, skipped"));
    }
    ++desk.trouble;
    // Whatever was opened before the failure must not stay in the caller's buffer.
    record.wipe();
    return false;
}

static DeskOrder* order_numbered(Desk& desk, long n) {
    // Numbers start at 1, so 0 is refused here like one past the end, before it can become an
    // index.
    if (n < 1 || n > long(desk.orders.size())) {
        complain("there is no order " + std::to_string(n) + " (the store holds " +
                 std::to_string(desk.orders.size()) + ")");
        return nullptr;
    }
    return &desk.orders[size_t(n - 1)];
}

static std::string when_of(const DeskOrder& o) {
    if (o.kind != PieceKind::sealed) return "-";
    return std::string(o.sealed.date) + " " + std::string(o.sealed.time);
}

// ---- the commands --------------------------------------------------------------------

static int list_orders(Desk& desk) {
    put("    #  Dept  Time                 Node  Holder                            Items  Card"
        "                 Kind\n");
    SecretBytes record(order_record_room);
    bool unopened = false;
    for (const DeskOrder& o : desk.orders) {
        std::string holder = "(not opened)", card = "-";
        size_t items = 0;
        OrderRecordParts parts;
        bool opened = false;
        // Plain orders are always read. A sealed one is tried while the key is untried or good;
        // after a failed attempt the remaining sealed rows are listed as not opened.
        if (o.kind == PieceKind::plain || !desk.key_tried || desk.key_ready)
            opened = record_of(desk, o, record) && read_order_record(record.view(), parts);
        if (opened) {
            holder = utf8(parts.holder_name);
            card = masked_card_number(parts.card_number);
            items = parts.order_lines.size();
        } else {
            unopened = true;
        }
        char row[512];
        std::snprintf(row, sizeof row, "%5d  %-4d  %-19s  %-4s  %-32s  %5zu  %-19s  %s%s\n",
                      o.number, o.department, when_of(o).c_str(),
                      o.kind == PieceKind::sealed ? std::to_string(o.sealed.node).c_str() : "-",
                      holder.c_str(), items, card.c_str(),
                      o.kind == PieceKind::sealed ? "sealed" : "plain", o.done ? ", done" : "");
        put(row);
        record.wipe();
    }
    if (desk.orders.empty()) put("No orders.\n");
    // The table is printed in any case; 1 tells a script that some row or line could not be read.
    return unopened || desk.trouble ? 1 : 0;
}

static int show_orders(Desk& desk) {
    if (desk.options.numbers.empty()) {
        complain("show needs the number of an order (list shows them)");
        // 2 stands for a wrongly given command, 1 for one that could not be carried out in full.
        return 2;
    }
    int status = 0;
    SecretBytes record(order_record_room);
    for (long n : desk.options.numbers) {
        DeskOrder* o = order_numbered(desk, n);
        // A number that does not exist spoils only the exit code; the orders named after it are
        // still shown.
        if (!o) {
            status = 1;
            continue;
        }
        if (!record_of(desk, *o, record)) {
            status = 1;
            continue;
        }
        std::string head = "Order " + std::to_string(o->number) + ", department " +
                           std::to_string(o->department) + " (" +
                           department_name(desk, o->department) + "), ";
        head += o->kind == PieceKind::sealed
                    ? "sealed " + when_of(*o) + " on node " + std::to_string(o->sealed.node)
                    : std::string("plain");
        if (o->done) head += ", done";
        put(head + "\n");
        std::string text = utf8(record.view());
        // The file's CR LF pairs become plain line feeds for the terminal. Each pass removes one
        // carriage return, so the loop ends when no pair is left.
        for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        put(text);
        // The converted copy holds the full card number just as the record does, so both are
        // cleared before the next order.
        wipe_bytes(text.data(), text.size());
        record.wipe();
    }
    return status;
}

static std::string csv_field(std::string_view text) {
    std::string f = "\"";
    for (char c : text) {
        // A quote inside a field is doubled: 5" disk becomes "5"" disk". Commas and line breaks
        // need nothing more, as the field is quoted as a whole.
        if (c == '"') f += '"';
        f += c;
    }
    return f + "\"";
}

static std::string json_string(std::string_view text) {
    std::string s = "\"";
    for (char c : text) {
        uint8_t b = uint8_t(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (b < 32) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            s += esc;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

static int export_orders(Desk& desk) {
    // Equal means that neither was given or both were; either way there is no single format to
    // write.
    if (desk.options.csv == desk.options.json) {
        complain("export needs --csv or --json");
        return 2;
    }
    bool full = desk.options.full;
    SecretBytes record(order_record_room);
    // The export is built up here and written at the end, so a key that fails halfway leaves
    // nothing on standard output.
    std::string out;
    if (desk.options.csv)
        out =
            "order,department,date,time,node,holder,address,city,state,zip,expiry,card_type,"
            "card_number,agreed,done,product,quantity,price\r\n";
    else
        out = "[";
    bool first = true;
    for (const DeskOrder& o : desk.orders) {
        OrderRecordParts p;
        if (!record_of(desk, o, record) || !read_order_record(record.view(), p)) {
            // Without a working key every sealed order would be absent, so the export stops. With
            // one, a single damaged order is left out, and record_of has counted it as trouble.
            if (o.kind == PieceKind::sealed && !desk.key_ready) {
                wipe_bytes(out.data(), out.size());
                return 1;  // an export is whole or not made
            }
            continue;
        }
        std::string date = o.kind == PieceKind::sealed ? std::string(o.sealed.date) : "";
        std::string time = o.kind == PieceKind::sealed ? std::string(o.sealed.time) : "";
        std::string node = o.kind == PieceKind::sealed ? std::to_string(o.sealed.node) : "";
        // The stars keep the length of the expiry but none of its characters.
        std::string expiry = full ? utf8(p.expiry) : std::string(p.expiry.size(), '*');
        // Masked before the conversion: in code page 437 each character is one byte and gives one
        // star, while in UTF-8 it could give several.
        std::string number =
            utf8(full ? std::string(p.card_number) : masked_card_number(p.card_number));
        std::vector<std::string_view> text_fields = {p.holder_name, p.holder_address, p.holder_city,
                                                     p.holder_state, p.holder_zip};
        if (desk.options.csv) {
            // The columns shared by all rows of an order. A plain order leaves date, time and node
            // empty, so order 3 of department 1 begins "3,1,,,".
            std::string head = std::to_string(o.number) + "," + std::to_string(o.department) + "," +
                               date + "," + time + "," + node;
            for (std::string_view f : text_fields) head += "," + csv_field(utf8(f));
            head += "," + csv_field(expiry) + "," + csv_field(utf8(p.card_type)) + "," +
                    csv_field(number) + "," + (p.agreed ? "yes" : "no") + "," +
                    (o.done ? "yes" : "no");
            // One row is written for each order line, with the head repeated. An order without
            // lines still gets a row; the three commas make its product, quantity and price empty,
            // keeping 18 columns.
            if (p.order_lines.empty()) out += head + ",,,\r\n";
            for (std::string_view line : p.order_lines) {
                std::string product, quantity, price;
                split_order_line(line, product, quantity, price);
                out += head + "," + csv_field(utf8(product)) + "," + csv_field(utf8(quantity)) +
                       "," + csv_field(utf8(price)) + "\r\n";
            }
        } else {
            // The comma comes before each object but the first, so none is left dangling after the
            // last.
            out += first ? "\n" : ",\n";
            out += "  {\"order\": " + std::to_string(o.number) +
                   ", \"department\": " + std::to_string(o.department) +
                   ", \"department_name\": " + json_string(department_name(desk, o.department)) +
                   ", \"sealed\": " + (o.kind == PieceKind::sealed ? "true" : "false");
            out += o.kind == PieceKind::sealed
                       ? ", \"date\": " + json_string(date) + ", \"time\": " + json_string(time) +
                             ", \"node\": " + node
                       : ", \"date\": null, \"time\": null, \"node\": null";
            // Must stay in the order of text_fields, since names and values are paired by index.
            const char* names[] = {"holder", "address", "city", "state", "zip"};
            for (size_t i = 0; i < text_fields.size(); ++i)
                out += std::string(", \"") + names[i] + "\": " + json_string(utf8(text_fields[i]));
            out += ", \"expiry\": " + json_string(expiry) +
                   ", \"card_type\": " + json_string(utf8(p.card_type)) +
                   ", \"card_number\": " + json_string(number) +
                   ", \"agreed\": " + (p.agreed ? "true" : "false") +
                   ", \"done\": " + (o.done ? "true" : "false") + ", \"lines\": [";
            bool first_line = true;
            for (std::string_view line : p.order_lines) {
                std::string product, quantity, price;
                split_order_line(line, product, quantity, price);
                out += first_line ? "" : ", ";
                // The whole line goes along as text, so a reader can fall back on it when the line
                // did not split and product holds all of it.
                out += "{\"product\": " + json_string(utf8(product)) +
                       ", \"quantity\": " + json_string(utf8(quantity)) +
                       ", \"price\": " + json_string(utf8(price)) +
                       ", \"text\": " + json_string(utf8(line)) + "}";
                first_line = false;
            }
            out += "]}";
        }
        // Skipped orders never get here, so a damaged first order does not cause a leading comma.
        first = false;
        record.wipe();
    }
    // With nothing written this closes the opening bracket directly, giving a valid empty array.
    if (desk.options.json) out += first ? "]\n" : "\n]\n";
    put(out);
    // With --full this buffer holds every exported card number.
    wipe_bytes(out.data(), out.size());
    return desk.trouble ? 1 : 0;
}

// The done file of a department with marks added, written anew.
static bool write_marks(const DeskFile& file, const std::map<std::string, int>& marks) {
    // The file is replaced whole, so marks must hold everything that is to remain; an empty map
    // empties it. A mark counted twice is written on two lines, which read_marks counts back to 2.
    // The lines come out sorted by digest, not by when they were marked.
    std::string text;
    for (const auto& [mark, count] : marks)
        for (int i = 0; i < count; ++i) text += mark + "\n";
    std::string error;
    if (write_file_whole(file.done_path, text, 0600, false, error)) return true;
    complain(error);
    return false;
}

static int mark_done(Desk& desk) {
    if (desk.options.numbers.empty()) {
        complain("done needs the number of an order (list shows them)");
        return 2;
    }
    int status = 0;
    // Grouped so that each department's done file is read and written once, however many of its
    // orders are named.
    std::map<int, std::vector<DeskOrder*>> by_department;
    for (long n : desk.options.numbers) {
        DeskOrder* o = order_numbered(desk, n);
        if (!o) {
            status = 1;
        } else if (o->done) {
            put("Order " + std::to_string(n) + " was marked done already.\n");
        } else {
            // Set at once, so "done 4 4" adds one mark and reports the second 4 as done already.
            o->done = true;
            by_department[o->department].push_back(o);
        }
    }
    for (auto& [department, orders] : by_department) {
        const DeskFile& file = desk.files[size_t(department - 1)];
        // Read afresh, because gather used up its own copy while matching. Marks that fit no
        // record are carried over too.
        std::map<std::string, int> marks = read_marks(file.done_path);
        for (DeskOrder* o : orders) ++marks[o->mark];
        // Success is reported only after the file is written; a failure in one department does not
        // hold back the others.
        if (!write_marks(file, marks)) {
            status = 1;
            continue;
        }
        for (DeskOrder* o : orders)
            put("Order " + std::to_string(o->number) + " marked done; purge removes it.\n");
    }
    return status;
}

// One department: its order file read and rewritten under the door's lock,
// without the records marked done; then its done file without their marks.
static bool purge_department(const DeskFile& file, int& removed, int& kept) {
    removed = kept = 0;
    std::map<std::string, int> marks = read_marks(file.done_path);
    // With nothing marked, the order file is neither opened nor locked.
    if (marks.empty()) return true;
    LockedFile f;
    std::string error, bytes;
    LockedOpen opened = open_locked(file.path, true, lock_wait_ms, f, error);
    // purge_orders passes on only files that gather could read, so this one has gone since; its
    // marks then stand for nothing and are cleared.
    if (opened == LockedOpen::missing) return write_marks(file, {});
    if (opened != LockedOpen::open || !read_locked(f, bytes, error)) {
        close_locked(f);
        complain(error);
        return false;
    }
    std::string rest;
    // The file is read and split again under the lock, since the door may have added orders after
    // gather. Records are chosen by digest, not by number, so a new order cannot be taken for a
    // marked one that shifted.
    for (const OrderPiece& p : split_order_file(bytes)) {
        std::string_view piece = std::string_view(bytes).substr(p.offset, p.length);
        // Blank and damaged pieces are copied through as they are, so purge removes nothing that
        // it cannot recognise as an order.
        bool order = p.kind == PieceKind::plain || p.kind == PieceKind::sealed;
        if (order) {
            auto m = marks.find(mark_of(piece));
            // One mark removes one record: of three identical records with two marks, the first
            // two go and the third is kept.
            if (m != marks.end() && m->second > 0) {
                --m->second;
                ++removed;
                continue;
            }
            ++kept;
        }
        rest += piece;
    }
    // When no record matched, the order file is left untouched and only the stale marks are
    // cleared below.
    bool replaced = removed == 0 || replace_locked(f, rest, error);
    close_locked(f);
    wipe_bytes(bytes.data(), bytes.size());
    wipe_bytes(rest.data(), rest.size());
    // The marks are still in the done file at this point, so the next purge can try again. removed
    // goes back to 0 to keep purge_orders from announcing a purge that did not happen.
    if (!replaced) {
        complain(error);
        removed = 0;
        return false;
    }
    // Marks left over belong to no record in the file any more.
    return write_marks(file, {});
}

static int purge_orders(const Desk& desk) {
    int status = 0;
    for (const DeskFile& file : desk.files) {
        // Either there is no order file, or gather has already complained that it could not be
        // read.
        if (!file.present) continue;
        int removed = 0, kept = 0;
        if (!purge_department(file, removed, kept)) status = 1;
        if (removed > 0)
            put("Department " + std::to_string(file.department) + ": " + std::to_string(removed) +
                " order" + (removed == 1 ? "" : "s") + " purged, " + std::to_string(kept) +
                " kept.\n");
    }
    return status;
}

static int make_keys(Desk& desk) {
    // order_desk_main has started the library already; a repeated call returns 1, so only a
    // negative result is a failure.
    if (sodium_init() < 0) {
        complain("libsodium cannot start");
        return 1;
    }
    std::string public_path = public_key_path(desk);
    if (file_mode_bits(public_path) >= 0) {
        complain("the store has an order key already (" + public_path +
                 "); orders sealed to it open only with its private key, so it is not replaced: "
                 "remove it first to make a new pair");
        return 1;
    }
    std::string passphrase;
    if (desk.options.passphrase) {
        if (!read_passphrase(desk, "New passphrase for the private key: ", passphrase)) return 1;
        // Only a typed passphrase is asked for twice, to catch a slip of the keys; one from a file
        // or standard input is read once.
        if (desk.options.passphrase_file.empty()) {
            std::string again;
            bool read = read_passphrase(desk, "The same passphrase again: ", again);
            bool same = read && again == passphrase;
            wipe_bytes(again.data(), again.size());
            if (!same) {
                complain("the two passphrases differ; nothing made");
                wipe_bytes(passphrase.data(), passphrase.size());
                return 1;
            }
        }
        // Without --passphrase the empty string is what secret_key_text receives, so an empty one
        // let through here would look the same as asking for no protection.
        if (passphrase.empty()) {
            complain("an empty passphrase protects nothing; nothing made");
            return 1;
        }
    }
    uint8_t public_key[order_key_size], secret_key[order_key_size];
    crypto_box_keypair(public_key, secret_key);
    std::string secret_path =
        desk.options.key_file.empty() ? default_secret_key_path(public_key) : desk.options.key_file;
    std::string text = secret_key_text(secret_key, passphrase);
    // From here the key exists only inside text, which is cleared in turn once it has been written
    // or has failed.
    wipe_bytes(secret_key, sizeof secret_key);
    wipe_bytes(passphrase.data(), passphrase.size());
    std::string error;
    // The private key is written before the public one. If the second write fails, no order has
    // been sealed to the pair; a public key left alone would have orders sealed that nothing can
    // open.
    bool made = !text.empty() && make_private_directory(directory_of(secret_path), error) &&
                write_file_whole(secret_path, text, 0600, true, error);
    wipe_bytes(text.data(), text.size());
    if (!made) {
        // error is still empty when secret_key_text gave no text, as then neither file step was
        // run.
        complain(error.empty() ? "the private key could not be made" : error);
        return 1;
    }
    if (!write_file_whole(public_path, key_text(public_key), 0644, true, error)) {
        complain(error);
        return 1;
    }
    put("Private key: " + secret_path + (desk.options.passphrase ? " (passphrase protected)" : "") +
        "\nPublic key:  " + public_path + "\nFrom now on the door seals every card order to it.\n");
    return 0;
}

// ---- the command line ----------------------------------------------------------------

static const char* const usage_text =
    "usage: corvane-orders COMMAND CONFIG [ARGS]\n"
    "  keygen [--passphrase]     make the store's order key pair: ORDERS.KEY beside CONFIG,\n"
    "                            the private key in $XDG_CONFIG_HOME/corvane (~/.config/corvane)\n"
    "  list                      every order of every department, card numbers masked\n"
    "  show N...                 whole records\n"
    "  export --csv | --json     the fields of every order (masked unless --full)\n"
    "  done N...                 marks orders as dealt with\n"
    "  purge                     removes the orders marked done from the order files\n"
    "options: --key FILE (the private key), --passphrase-file FILE (its first line; - for\n"
    "standard input) instead of asking on the terminal\n";

static bool is_command(std::string_view word) {
    for (const char* c : {"keygen", "list", "show", "export", "done", "purge"})
        if (word == c) return true;
    return false;
}

static bool parse_arguments(int argc, char** argv, DeskOptions& o) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again; false when the option stands last.
        auto value = [&](std::string& to) {
            if (i + 1 >= argc) return false;
            to = argv[++i];
            return true;
        };
        if (a == "--key") {
            if (!value(o.key_file)) return false;
        } else if (a == "--passphrase-file") {
            if (!value(o.passphrase_file)) return false;
        } else if (a == "--passphrase") {
            o.passphrase = true;
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--full") {
            o.full = true;
        } else if (a.starts_with("--")) {
            complain("unknown option " + std::string(a));
            return false;
        } else if (o.command.empty() && is_command(a)) {
            // Only the first command word counts as the command; a later one is taken as the
            // configuration, so "list done" lists the store whose file is named done.
            o.command = a;
        } else if (!a.empty() && a.find_first_not_of("0123456789") == std::string_view::npos &&
                   a.size() < 10) {
            // At most nine digits get here, and 999999999 fits even a 32-bit long, so stol cannot
            // overflow. A configuration file with such a name has to be given with a path, as in
            // ./12.
            o.numbers.push_back(std::stol(std::string(a)));
        } else if (o.config.empty()) {
            o.config = a;
        } else {
            complain("one configuration file at a time: " + o.config + " or " + std::string(a) +
                     "?");
            return false;
        }
    }
    return !o.command.empty() && !o.config.empty();
}

// Reported as the door would, but plainly and at once.
static void desk_runtime_error(int code, uint32_t, bool) {
    complain("I/O error " + std::to_string(code));
    std::fflush(stdout);
    std::exit(1);
}

int order_desk_main(int argc, char** argv) {
    // Comes first, before any passphrase or key is read into memory.
    keep_memory_private();
    set_runtime_error_reporter(desk_runtime_error);
    Desk desk;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        put(usage_text);
        return 0;
    }
    if (!parse_arguments(argc, argv, desk.options)) {
        std::fputs(usage_text, stderr);
        return 2;
    }
    // Needed by every command, not just those that open sealed orders, because gather already
    // hashes each record for its mark.
    if (sodium_init() < 0) {
        complain("libsodium cannot start");
        return 1;
    }
    switch (load_store_config(desk.options.config, desk.config)) {
        case ConfigRead::read:
            break;
        case ConfigRead::cannot_open:
            complain("cannot read the store's configuration " + desk.options.config);
            return 1;
        case ConfigRead::bad_department_count:
            complain(desk.options.config + " gives " +
                     std::to_string(desk.config.department_count) +
                     " departments; 1 to 25 are allowed");
            return 1;
    }
    const std::string& c = desk.options.command;
    // Handled before gather, so making a key neither reads the order files nor waits for their
    // locks.
    if (c == "keygen") return make_keys(desk);
    gather(desk);
    int status = 0;
    if (c == "list") status = list_orders(desk);
    if (c == "show") status = show_orders(desk);
    if (c == "export") status = export_orders(desk);
    if (c == "done") status = mark_done(desk);
    if (c == "purge") status = purge_orders(desk);
    wipe_bytes(desk.secret_key, sizeof desk.secret_key);
    std::fflush(stdout);
    // Damaged lines are named by every command; list, export and purge,
    // which go over every order, also say so in their exit code.
    bool whole_store = c == "list" || c == "export" || c == "purge";
    // The command's own code wins, so a 2 for wrong use is not turned into 1. With damaged lines
    // in the store, a "done 3" that works still exits with 0, while list exits with 1.
    return status ? status : (whole_store && desk.trouble ? 1 : 0);
}
