#pragma once
// The signed 32-bit formulas of the sweep with their wrap made explicit: operands taken modulo
// 2^32, the result converted back (a modular conversion since C++20).
#include <algorithm>
#include <climits>
#include <cstdint>

#include "capture/history.h"

namespace vq::capture::math {

inline std::int32_t Add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t Sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// A signed value minus an unsigned count (a delay in samples, a span).
inline std::int32_t Sub(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - b);
}
inline std::int32_t Mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating division; a divisor of 0 counts as 1 and INT32_MIN / -1 wraps to INT32_MIN.
inline std::int32_t Div(std::int32_t a, std::int32_t b) {
    if (b == 0) {
        return a;
    }
    if (b == -1) {
        return Sub(0, a);
    }
    return a / b;
}

// A history's length as the signed value the formulas compare with (it never exceeds 9000000).
inline std::int32_t Length(const CHistory& history) {
    return static_cast<std::int32_t>(std::min<std::size_t>(history.size(), INT32_MAX));
}

}  // namespace vq::capture::math
