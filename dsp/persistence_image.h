#pragma once
// Persistence: sweeps drawn over each other, older ones fading.
//
// A pixel holds the life left to it: a new sweep first takes one from every pixel (a saturating
// decrement, vectorised) and then sets the pixels it covers to full life, `depth`. A pixel last
// drawn `age` sweeps ago therefore holds depth - age, and shows at Level(age), an exponential
// fade to 1/16 of full at the oldest visible sweep; from `depth` sweeps on it is empty. Depth 0 is
// infinite persistence (nothing fades) until Clear. Cost per sweep: one pass over the pixels plus
// drawing the sweep.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vq::dsp {

class CPersistenceImage {
  public:
    static constexpr std::uint16_t kFull = 65535;
    static constexpr std::uint32_t kMaxDepth = 1024;
    static constexpr double kOldestLevel = 1.0 / 16.0;

    CPersistenceImage() = default;
    CPersistenceImage(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
        Configure(width, height, depth);
    }

    // Allocates and clears. depth 0: infinite; otherwise clamped to 1..kMaxDepth.
    void Configure(std::uint32_t width, std::uint32_t height, std::uint32_t depth);
    void Clear();

    // Starts a sweep: ages what is there by one sweep.
    void BeginSweep();
    // Full intensity at column x, rows y0..y1 (either order); clipped to the image.
    void MarkSpan(std::int32_t x, std::int32_t y0, std::int32_t y1);
    // A line from (x0, y0) to (x1, y1), end points included; clipped to the image.
    void MarkLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

    // Intensity 0..kFull of a pixel.
    std::uint16_t At(std::uint32_t x, std::uint32_t y) const {
        return x < m_width && y < m_height ? m_levels[m_pixels[std::size_t{y} * m_width + x]] : 0;
    }
    // A row of life values; LevelOfLife turns one into an intensity.
    std::span<const std::uint16_t> Row(std::uint32_t y) const;
    std::uint16_t LevelOfLife(std::uint16_t life) const {
        return life < m_levels.size() ? m_levels[life] : kFull;
    }
    // Intensity of a pixel last drawn `age` sweeps ago (0 = by the current sweep).
    std::uint16_t Level(std::uint32_t age) const;

    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    std::uint32_t Depth() const { return m_depth; }
    std::uint64_t Sweeps() const { return m_sweeps; }

  private:
    void Set(std::int32_t x, std::int32_t y) {
        if (x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < m_width &&
            static_cast<std::uint32_t>(y) < m_height) {
            m_pixels[static_cast<std::size_t>(y) * m_width + static_cast<std::size_t>(x)] = m_life;
        }
    }

    std::vector<std::uint16_t> m_pixels;  // life left, 0 = empty
    std::vector<std::uint16_t> m_levels;  // intensity by life, index 0..m_life
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_depth = 0;
    std::uint16_t m_life = 1;
    std::uint64_t m_sweeps = 0;
};

}  // namespace vq::dsp
