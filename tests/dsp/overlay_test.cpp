// The spike overlay on a known spike train: which waveforms are kept, their samples, the rate.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/spike_overlay.h"

namespace vq::dsp {
namespace {

// Sample i of the train carries its own index, so every kept waveform tells where it came from.
double Value(std::size_t i) {
    return static_cast<double>(i % 100000);
}

TEST(SpikeOverlayTest, KeepsTheLastFiftyWaveformsAroundTheirCrossings) {
    CSpikeOverlay sut;
    std::vector<std::size_t> crossings;
    // 20 crossings per second for 5 s, one at sample 10 (no full pre-part: counted, not kept)
    // and a pair 40 samples apart, whose windows overlap.
    crossings.push_back(10);
    for (std::size_t c = 1500; c < 150000; c += 1500) {
        crossings.push_back(c);
        if (c == 60000) {
            crossings.push_back(c + 40);
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < 150000; ++i) {
        const bool crossing = next < crossings.size() && crossings[next] == i;
        next += crossing ? 1 : 0;
        sut.Add(Value(i), crossing);
    }
    EXPECT_EQ(sut.TotalCrossings(), crossings.size());
    ASSERT_EQ(sut.Count(), CSpikeOverlay::kDefaultCapacity);
    // The last crossing (148500) completed 59 samples later; all 50 newest are kept, in order.
    for (std::size_t k = 0; k < sut.Count(); ++k) {
        const std::size_t c = crossings[crossings.size() - 1 - k];
        const std::span<const float> w = sut.Waveform(k);
        ASSERT_EQ(w.size(), CSpikeOverlay::kLength);
        EXPECT_EQ(w[0], static_cast<float>(Value(c - 30)));
        EXPECT_EQ(w[CSpikeOverlay::kPreSamples], static_cast<float>(Value(c)));
        EXPECT_EQ(w[CSpikeOverlay::kLength - 1], static_cast<float>(Value(c + 59)));
    }
    EXPECT_TRUE(sut.Waveform(50).empty());
    // 100 crossings in the 5 s window (the pair counts twice, the one at 10 once).
    EXPECT_NEAR(sut.RatePerSecond(), 101.0 / 5.0, 1e-9);
}

TEST(SpikeOverlayTest, OverlappingCrossingsBothCompleteAndAPendingOneWaits) {
    CSpikeOverlay sut(4);
    for (std::size_t i = 0; i < 300; ++i) {
        sut.Add(Value(i), i == 100 || i == 140 || i == 260);
    }
    // 260 has seen 40 of its 60 samples: not complete yet.
    ASSERT_EQ(sut.Count(), 2u);
    EXPECT_EQ(sut.Waveform(0)[30], 140.0F);
    EXPECT_EQ(sut.Waveform(1)[30], 100.0F);
    EXPECT_EQ(sut.Waveform(1)[89], 159.0F);
    for (std::size_t i = 300; i < 320; ++i) {
        sut.Add(Value(i), false);
    }
    ASSERT_EQ(sut.Count(), 3u);
    EXPECT_EQ(sut.Waveform(0)[0], 230.0F);
    sut.Reset();
    EXPECT_EQ(sut.Count(), 0u);
    EXPECT_EQ(sut.RatePerSecond(), 0.0);
}

// The rate covers the last 5 s: a unit that stopped firing is forgotten.
TEST(SpikeOverlayTest, RateForgetsCrossingsOlderThanTheWindow) {
    CSpikeOverlay sut;
    for (std::size_t i = 0; i < 30000; ++i) {
        sut.Add(0.0, i % 300 == 150);  // 100 per second for one second
    }
    EXPECT_NEAR(sut.RatePerSecond(), 100.0, 1e-9);
    for (std::size_t i = 0; i < 150000; ++i) {
        sut.Add(0.0, false);
    }
    EXPECT_EQ(sut.RatePerSecond(), 0.0);
    EXPECT_EQ(sut.Count(), 50u);  // the waveforms stay until they are replaced
}

}  // namespace
}  // namespace vq::dsp
