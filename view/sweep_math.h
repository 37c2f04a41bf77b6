#pragma once
// Arithmetic shared by the capture and the history browsing: the signed 32-bit formulas with
// their wrap made explicit (operands taken modulo 2^32, the result converted back, a modular
// conversion since C++20), and the sweep quantities they are built from.
#include <algorithm>
#include <cstdint>
#include <deque>

#include "view/oscilloscope_view.h"

namespace vq::view::math {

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
inline std::int32_t Length(const std::deque<std::int32_t>& history) {
    return static_cast<std::int32_t>(std::min<std::size_t>(history.size(), INT32_MAX));
}

// The display keeps its step at least 1; a zero is read as 1 rather than divided by.
inline std::uint32_t Step(const COscilloscopeDisp& disp) {
    return std::max<std::uint32_t>(disp.m_step, 1);
}

// Samples of one sweep (a span): m_samplesPerPoint x m_width / m_step, unsigned.
inline std::uint32_t SweepSamples(const COscilloscopeView& view) {
    return view.m_samplesPerPoint * view.m_disp.m_width / Step(view.m_disp);
}

// The trace drawn m_channelDelaySamples late: trace 0 for a positive channel delay with a
// channel on trace 1, trace 1 for a negative delay with a channel on trace 0.
inline bool IsDelayedTrace(const COscilloscopeView& view, std::uint32_t t) {
    return (view.m_channelDelayMs > 0 && t == 0 && view.m_channel[1] != 0) ||
           (view.m_channelDelayMs < 0 && t == 1 && view.m_channel[0] != 0);
}

}  // namespace vq::view::math
