#pragma once
// Tables with one row per value of an enum (a setting, a theme, a sign-in mode), kept in the
// enum's order so that a value indexes its own row.
#include <array>
#include <cstddef>

namespace velquin {

// True when every row's `value` is its own position; each table checks it with a static_assert.
template <class Row, std::size_t N> constexpr bool inEnumOrder(const std::array<Row, N>& rows) {
    for (std::size_t i = 0; i < N; ++i)
        if (static_cast<std::size_t>(rows[i].value) != i) return false;
    return true;
}

} // namespace velquin
