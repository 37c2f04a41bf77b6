/*
 * Keeps a pixel grid in which drawn traces fade over a set number of sweeps. Configure sizes the
 * grid and builds the brightness table; BeginSweep then counts every nonzero pixel down by one,
 * before MarkSpan and MarkLine draw the new sweep. A depth of 0 turns ageing off, so marks stay
 * until Clear or Configure.
 */
#include "dsp/persistence_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vq::dsp {

void CPersistenceImage::Configure(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    m_width = width;
    m_height = height;
    m_depth = depth == 0 ? 0 : std::clamp<std::uint32_t>(depth, 1, kMaxDepth);
    m_life = static_cast<std::uint16_t>(m_depth == 0 ? 1 : m_depth);
    m_levels.assign(std::size_t{m_life} + 1, 0);
    for (std::uint32_t life = 1; life <= m_life; ++life) {
        const std::uint32_t age = m_life - life;
        // Brightness falls geometrically: at depth 5, age 0 gives 1, age 2 the square root of
        // kOldestLevel and age 4 kOldestLevel itself. Depth 1 would divide by zero.
        const double level =
            m_depth <= 1 ? 1.0 : std::pow(kOldestLevel, static_cast<double>(age) / (m_depth - 1));
        m_levels[life] = static_cast<std::uint16_t>(std::lround(level * kFull));
    }
    m_pixels.assign(std::size_t{width} * height, 0);
    m_sweeps = 0;
}

void CPersistenceImage::Clear() {
    std::fill(m_pixels.begin(), m_pixels.end(), std::uint16_t{0});
    m_sweeps = 0;
}

void CPersistenceImage::BeginSweep() {
    ++m_sweeps;
    if (m_depth == 0) {
        return;
    }
    for (std::uint16_t& v : m_pixels) {
        // Zero has to stay zero, as a decrement would wrap to 65535.
        v = static_cast<std::uint16_t>(v - (v != 0 ? 1 : 0));
    }
}

void CPersistenceImage::MarkSpan(std::int32_t x, std::int32_t y0, std::int32_t y1) {
    if (x < 0 || static_cast<std::uint32_t>(x) >= m_width || m_height == 0) {
        return;
    }
    const auto last = static_cast<std::int32_t>(m_height - 1);
    const std::int32_t top = std::clamp(std::min(y0, y1), 0, last);
    const std::int32_t bottom = std::clamp(std::max(y0, y1), 0, last);
    // Without this test a span wholly outside would land on the edge row: -5 to -2 clamps to row
    // 0.
    if (std::max(y0, y1) < 0 || std::min(y0, y1) > last) {
        return;
    }
    for (std::int32_t y = top; y <= bottom; ++y) {
        Set(x, y);
    }
}

void CPersistenceImage::MarkLine(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1) {
    if (m_width == 0 || m_height == 0) {
        return;
    }
    // Rows are clamped into the image as the display clamps them, columns to one beyond each
    // side, so the loop is bounded by the image size whatever the input.
    const auto w = static_cast<std::int32_t>(m_width);
    const auto h = static_cast<std::int32_t>(m_height);
    x0 = std::clamp(x0, -1, w);
    x1 = std::clamp(x1, -1, w);
    y0 = std::clamp(y0, 0, h - 1);
    y1 = std::clamp(y1, 0, h - 1);
    std::int32_t x = x0;
    std::int32_t y = y0;
    const std::int32_t dx = std::abs(x1 - x0);
    const std::int32_t dy = -std::abs(y1 - y0);
    const std::int32_t sx = x0 < x1 ? 1 : -1;
    const std::int32_t sy = y0 < y1 ? 1 : -1;
    std::int32_t err = dx + dy;
    for (;;) {
        Set(x, y);
        if (x == x1 && y == y1) {
            break;
        }
        // Both tests use the same e2, so one pass can step diagonally: (0,0) to (2,1) starts with
        // err 1, e2 2, and goes straight to (1,1), then (2,1).
        const std::int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

std::span<const std::uint16_t> CPersistenceImage::Row(std::uint32_t y) const {
    if (y >= m_height) {
        return {};
    }
    return {m_pixels.data() + std::size_t{y} * m_width, m_width};
}

std::uint16_t CPersistenceImage::Level(std::uint32_t age) const {
    if (m_depth == 0) {
        return kFull;
    }
    // The age test also keeps the unsigned subtraction from wrapping.
    return age >= m_life ? 0 : m_levels[m_life - age];
}

}  // namespace vq::dsp
