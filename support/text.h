// support/text.h - Text<N>, the door's short text: an explicit length and a
// fixed capacity of at most 255 bytes; assignment and concatenation cut at it.
// Bytes are code page 437 and are never converted here.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/short_copy.h"

template <int N>
class Text {
    static_assert(N >= 1 && N <= 255, "a short text holds 1 to 255 bytes");

   public:
    static constexpr int capacity = N;

    Text() = default;
    Text(const char* s) { assign(s ? std::string_view(s) : std::string_view()); }
    Text(std::string_view s) { assign(s); }
    Text(const std::string& s) { assign(std::string_view(s)); }
    template <int M>
    Text(const Text<M>& other) {
        assign(other.view());
    }

    Text& operator=(const char* s) { return assign(s ? std::string_view(s) : std::string_view()); }
    Text& operator=(std::string_view s) { return assign(s); }
    Text& operator=(const std::string& s) { return assign(std::string_view(s)); }
    template <int M>
    Text& operator=(const Text<M>& other) {
        return assign(other.view());
    }

    Text& assign(std::string_view s) {
        int n = s.size() > size_t(N) ? N : int(s.size());
        copy_bytes(buf_, s.data(), n);
        len_ = uint8_t(n);
        buf_[n] = 0;
        return *this;
    }

    int length() const { return len_; }
    int size() const { return len_; }
    bool empty() const { return len_ == 0; }
    bool full() const { return len_ == N; }
    const char* c_str() const { return buf_; }
    const char* data() const { return buf_; }
    std::string_view view() const { return std::string_view(buf_, len_); }
    std::string str() const { return std::string(buf_, len_); }
    operator std::string_view() const { return view(); }

    // 0-based; reading past the end gives 0.
    char operator[](int i) const { return (i >= 0 && i < N && i < len_) ? buf_[i] : 0; }
    uint8_t byte(int i) const { return uint8_t((*this)[i]); }
    char first() const { return (*this)[0]; }
    char last() const { return len_ ? buf_[len_ - 1] : 0; }
    // Writable access to an existing byte; i must be below length().
    void set(int i, char c) {
        if (i >= 0 && i < len_) buf_[i] = c;
    }

    void clear() {
        len_ = 0;
        buf_[0] = 0;
    }
    // Every byte zeroed, in a way the compiler keeps: for a secret, whose
    // earlier, longer text clear() would leave behind the end.
    void wipe() {
        explicit_bzero(buf_, sizeof buf_);
        len_ = 0;
    }
    // Keeps the first n bytes.
    void cut(int n) {
        if (n < 0) n = 0;
        if (n < len_) {
            len_ = uint8_t(n);
            buf_[n] = 0;
        }
    }
    // Removes the first n bytes.
    void erase_front(int n) {
        if (n <= 0) return;
        if (n >= len_) {
            clear();
            return;
        }
        std::memmove(buf_, buf_ + n, size_t(len_ - n));
        len_ = uint8_t(len_ - n);
        buf_[len_] = 0;
    }
    void erase_back(int n = 1) { cut(len_ - n); }

    // Appends what fits; reports whether all of it did.
    bool append(std::string_view s) {
        int room = N - len_;
        int n = s.size() > size_t(room) ? room : int(s.size());
        copy_bytes(buf_ + len_, s.data(), n);
        len_ = uint8_t(len_ + n);
        buf_[len_] = 0;
        return n == int(s.size());
    }
    // append of bytes that do not lie in this text, in a few moves: a
    // memmove of a length known only to be short becomes a string
    // instruction, slow to start.
    bool append_other(std::string_view s) {
        int room = N - len_;
        int n = s.size() > size_t(room) ? room : int(s.size());
        copy_short(buf_ + len_, s.data(), size_t(n));
        len_ = uint8_t(len_ + n);
        buf_[len_] = 0;
        return n == int(s.size());
    }
    bool push_back(char c) { return append(std::string_view(&c, 1)); }
    Text& operator+=(std::string_view s) {
        append(s);
        return *this;
    }
    Text& operator+=(char c) {
        push_back(c);
        return *this;
    }

    // 0-based position of the first occurrence at or after from, or -1.
    int find(std::string_view s, int from = 0) const {
        size_t p = view().find(s, size_t(from < 0 ? 0 : from));
        return p == std::string_view::npos ? -1 : int(p);
    }
    bool starts_with(std::string_view s) const { return view().substr(0, s.size()) == s; }

    friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Text& a, const char* b) { return a.view() == std::string_view(b); }
    template <int M>
    friend bool operator==(const Text& a, const Text<M>& b) {
        return a.view() == b.view();
    }

   private:
    // memmove, hidden from GCC's bounds check, which at -O2 takes a long
    // std::string temporary for its short-string buffer and warns falsely.
    static void copy_bytes(char* to, const char* from, int n) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
        std::memmove(to, from, size_t(n));
#pragma GCC diagnostic pop
    }

    uint8_t len_ = 0;
    char buf_[N + 1] = {};
};

// Concatenation gives a text of the largest capacity; assigning it to a
// smaller text cuts it there.
template <int N>
Text<255> operator+(const Text<N>& a, std::string_view b) {
    Text<255> r(a.view());
    r.append(b);
    return r;
}
template <int N>
Text<255> operator+(std::string_view a, const Text<N>& b) {
    Text<255> r(a);
    r.append(b.view());
    return r;
}
template <int N>
Text<255> operator+(const char* a, const Text<N>& b) {
    return std::string_view(a) + b;
}
template <int N>
Text<255> operator+(const Text<N>& a, const char* b) {
    return a + std::string_view(b);
}
template <int N>
Text<255> operator+(const Text<N>& a, char c) {
    return a + std::string_view(&c, 1);
}
template <int N, int M>
Text<255> operator+(const Text<N>& a, const Text<M>& b) {
    return a + b.view();
}

// A one-byte text.
inline Text<1> char_text(char c) {
    return Text<1>(std::string_view(&c, 1));
}
