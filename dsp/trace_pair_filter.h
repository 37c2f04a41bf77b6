#pragma once
// The display filters of both traces run side by side, one trace per lane of a two-double
// vector: the capture takes one sample of each trace per packet, and the two section chains are
// independent, so one pass of vector arithmetic filters both for about the price of one.
// Each lane computes exactly what CTraceFilter computes for its settings; a lane with fewer
// sections than the other runs identity sections (b0 = 1, all else 0), which pass values
// unchanged. As in CTraceFilter, b0 is taken out of the sections into one gain per lane.
#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/trace_filter.h"

namespace vq::dsp {

class CTracePairFilter {
  public:
    CTracePairFilter();

    // Redesigns one trace's lane and forgets its state; the other lane is untouched.
    void Configure(std::size_t trace, const FilterSettings& settings,
                   double sampleRateHz = kSampleRateHz);
    // The trace's next sample primes its lane.
    void Reset(std::size_t trace);
    const FilterSettings& Settings(std::size_t trace) const { return m_settings[trace & 1]; }
    bool IsActive(std::size_t trace) const { return m_lane[trace & 1] != 0; }
    bool AnyActive() const { return m_count != 0; }

    // Both traces' raw samples in, filtered and rounded samples out; a trace without a filter
    // passes its sample unchanged.
    std::array<std::int32_t, 2> Process(std::int32_t trace0, std::int32_t trace1) {
        if (m_count == 0) {
            return {trace0, trace1};
        }
        if (!m_primed[0] || !m_primed[1]) {
            Prime(trace0, trace1);
        }
        Vec y = Vec{static_cast<double>(trace0) + kAntiSubnormal,
                    static_cast<double>(trace1) + kAntiSubnormal} *
                m_gain;
        for (std::size_t i = 0; i < m_count; ++i) {
            Section& s = m_sections[i];
            const Vec s1 = s.s1;
            s.s1 = (s.c1 * y + s.s2) - s.a1 * s1;
            s.s2 = s.c2 * y - s.a2 * s1;
            y = y + s1;
        }
        return {m_lane[0] != 0 ? CTraceFilter::RoundToSample(y[0]) : trace0,
                m_lane[1] != 0 ? CTraceFilter::RoundToSample(y[1]) : trace1};
    }

  private:
    static constexpr double kAntiSubnormal = 1e-20;  // as in CTraceFilter
    using Vec = double __attribute__((vector_size(16)));

    // The form of CTraceFilter::Section, one lane per trace.
    struct Section {
        Vec c1;
        Vec c2;
        Vec a1;
        Vec a2;
        Vec s1;
        Vec s2;
    };

    void Prime(std::int32_t trace0, std::int32_t trace1);
    void Recount();

    std::array<Section, CSectionCascade::kMaxSections> m_sections{};
    std::array<std::size_t, 2> m_lane{};  // sections of each lane's own filter
    std::size_t m_count = 0;              // sections run: the longer lane's
    Vec m_gain = {1.0, 1.0};
    std::array<bool, 2> m_primed{};
    std::array<FilterSettings, 2> m_settings{};
};

}  // namespace vq::dsp
