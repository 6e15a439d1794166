// platform/state_table.h - the shape shared by the byte-driven state tables
// (telnet framing, the terminal profiles): per state, rows of byte ranges,
// each row saying what to do with the byte and which state comes next.
#pragma once

#include <cstdint>

template <class Row>
struct StateTable {
    const Row* rows;
    int count;
};

template <class Row, int N>
constexpr StateTable<Row> state_table(const Row (&rows)[N]) {
    return {rows, N};
}

// The first row whose range holds the byte; nullptr when none does.
template <class Row>
const Row* state_row(const StateTable<Row>& table, uint8_t c) {
    for (int r = 0; r < table.count; ++r) {
        if (c >= table.rows[r].first && c <= table.rows[r].last) return &table.rows[r];
    }
    return nullptr;
}
