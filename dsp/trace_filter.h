#pragma once
// The display filter of one trace: a cascade of second-order sections run in double precision,
// its state carried from sample to sample (and so from packet to packet). The first sample
// after Configure or Reset primes every section to the steady state of a constant input, so a
// signal with an offset does not start with a step response.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
// The filter as the labels, the readout and the exports name it: its kind, band and order,
// e.g. "spike band 300-6000 Hz, order 2"; empty for None.
std::string FilterDescription(const FilterSettings& settings);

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
        double y = (x + kAntiSubnormal) * m_gain;
        for (std::size_t i = 0; i < m_count; ++i) {
            Section& s = m_sections[i];
            const double s1 = s.s1;
            s.s1 = (s.c1 * y + s.s2) - s.a1 * s1;
            s.s2 = s.c2 * y - s.a2 * s1;
            y = y + s1;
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

    // Direct form II transposed with b0 taken out of every section into one input gain and the
    // output substituted into the state update (c1 = b1 - a1, c2 = b2 - a2):
    //   out = y + s1,  s1' = c1 y + s2 - a1 s1,  s2' = c2 y - a2 s1.
    // The path from one section to the next is then one addition and a state depends on the
    // previous state through one multiply-add, the two chains that bound a filter run one
    // sample at a time. Coefficients sit next to their state.
    struct Section {
        double c1 = 0.0;
        double c2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
        double s1 = 0.0;
        double s2 = 0.0;
    };

    void Prime(double x);

    std::array<Section, CSectionCascade::kMaxSections> m_sections{};
    std::size_t m_count = 0;
    double m_gain = 1.0;  // the product of the sections' b0
    bool m_primed = false;
    FilterSettings m_settings;
};

}  // namespace vq::dsp
