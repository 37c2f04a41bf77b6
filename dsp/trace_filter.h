#pragma once
// The display filter of one trace: a cascade of second-order sections run in double precision,
// its state carried from sample to sample (and so from packet to packet). The first sample
// after Configure or Reset primes every section to the steady state of a constant input, so a
// signal with an offset does not start with a step response.
#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/filter_design.h"

namespace vq::dsp {

enum class FilterKind : std::uint8_t { None, SpikeBand, FieldPotential, MainsNotch };

struct FilterSettings {
    FilterKind kind = FilterKind::None;
    int order = 2;                  // per edge, kMinOrder..kMaxOrder
    int mainsHz = 50;               // 50 or 60
    int harmonics = kMaxHarmonics;  // notches at mainsHz x 1..harmonics
};

// The sections a setting stands for at the given rate (empty for None). Out-of-range orders,
// mains frequencies and harmonic counts are taken as the nearest valid value.
CSectionCascade DesignFilter(const FilterSettings& settings, double sampleRateHz = kSampleRateHz);
FilterSettings ClampedSettings(const FilterSettings& settings);

class CTraceFilter {
  public:
    CTraceFilter() = default;
    explicit CTraceFilter(const FilterSettings& settings) { Configure(settings); }

    void Configure(const FilterSettings& settings, double sampleRateHz = kSampleRateHz);
    // Forgets the state: the next sample primes it.
    void Reset() { m_primed = false; }
    const FilterSettings& Settings() const { return m_settings; }
    bool IsActive() const { return m_count != 0; }

    double Process(double x) {
        if (m_count == 0) {
            return x;
        }
        if (!m_primed) {
            Prime(x);
        }
        // A constant far below one A/D unit keeps the state away from subnormal numbers after
        // a long run of exact zeros (a trace without a channel), where arithmetic turns slow.
        double y = x + kAntiSubnormal;
        for (std::size_t i = 0; i < m_count; ++i) {
            Section& s = m_sections[i];
            const double out = s.b0 * y + s.s1;
            s.s1 = s.b1 * y - s.a1 * out + s.s2;
            s.s2 = s.b2 * y - s.a2 * out;
            y = out;
        }
        return y;
    }

    // A raw sample in, the filtered one rounded to the nearest integer (halves away from 0).
    std::int32_t ProcessSample(std::int32_t raw) {
        if (m_count == 0) {
            return raw;
        }
        return RoundToSample(Process(static_cast<double>(raw)));
    }

    static std::int32_t RoundToSample(double y);

  private:
    static constexpr double kAntiSubnormal = 1e-20;

    // Direct form II transposed; the coefficients sit next to their state so that one section
    // is one cache line.
    struct Section {
        double b0 = 1.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    void Prime(double x);

    std::array<Section, CSectionCascade::kMaxSections> m_sections{};
    std::size_t m_count = 0;
    bool m_primed = false;
    FilterSettings m_settings;
};

}  // namespace vq::dsp
