// The network stream's blocks as the simulator's ticks: mapping, scaling, gaps, duplicates,
// jumps, a stalled channel, resampling.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/live_samples.h"
#include "sim/zmq_source.h"

using vq::bridge::DataBlock;
using namespace vq::sim;

namespace {

DataBlock Block(std::uint32_t channel, std::int64_t first, std::vector<float> uv,
                double rate = 30000) {
    DataBlock b;
    b.channelNum = channel;
    b.sampleNum = first;
    b.sampleRate = rate;
    b.numSamples = static_cast<std::uint32_t>(uv.size());
    b.samples = std::move(uv);
    return b;
}

// n samples of channel c whose raw value at stream sample s is (s * 3 + c) % 1000 - 500.
std::vector<float> Ramp(std::uint32_t c, std::int64_t first, int n, double uvPerBit = 0.25) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) {
        v.push_back(static_cast<float>(((first + i) * 3 + c) % 1000 - 500) *
                    static_cast<float>(uvPerBit));
    }
    return v;
}

std::int16_t Raw(std::uint32_t c, std::int64_t s) {
    return static_cast<std::int16_t>((s * 3 + c) % 1000 - 500);
}

}  // namespace

TEST(LiveSamplesTest, BlocksInOrderPlayBitExactFromTheFirstSampleNumber) {
    CLiveSamples sut(LiveSettings{});
    EXPECT_EQ(sut.ReadyTick(), 0u);
    for (std::int64_t s = 5000; s < 5600; s += 150) {
        sut.Add(Block(0, s, Ramp(0, s, 150)));
        sut.Add(Block(1, s, Ramp(1, s, 150)));
    }
    // The first block's sample_num is tick 0.
    ASSERT_EQ(sut.ReadyTick(), 600u);
    for (std::uint64_t t = 0; t < 600; ++t) {
        ASSERT_EQ(sut.Sample(1, 5, t), Raw(0, 5000 + static_cast<std::int64_t>(t))) << t;
        ASSERT_EQ(sut.Sample(2, 5, t), Raw(1, 5000 + static_cast<std::int64_t>(t))) << t;
    }
    EXPECT_TRUE(sut.Fills(1));
    EXPECT_TRUE(sut.Fills(144));
    EXPECT_FALSE(sut.Fills(145));
    EXPECT_EQ(sut.Stats().blocks, 8u);
    EXPECT_EQ(sut.Stats().gaps + sut.Stats().dropped + sut.Stats().clipped, 0u);
}

TEST(LiveSamplesTest, GapsFillWithZerosOldBlocksDropAndJumpsStartAfresh) {
    CLiveSamples sut(LiveSettings{});
    sut.Add(Block(0, 0, Ramp(0, 0, 100)));
    sut.Add(Block(0, 150, Ramp(0, 150, 100)));  // 50 samples missing
    EXPECT_EQ(sut.Stats().gaps, 1u);
    EXPECT_EQ(sut.Stats().gapSamples, 50u);
    ASSERT_EQ(sut.ReadyTick(), 250u);
    EXPECT_EQ(sut.Sample(1, 5, 99), Raw(0, 99));
    EXPECT_EQ(sut.Sample(1, 5, 100), 0);
    EXPECT_EQ(sut.Sample(1, 5, 149), 0);
    EXPECT_EQ(sut.Sample(1, 5, 150), Raw(0, 150));

    sut.Add(Block(0, 150, Ramp(0, 150, 100)));  // a duplicate
    sut.Add(Block(0, 10, Ramp(0, 10, 100)));    // an old block
    EXPECT_EQ(sut.Stats().dropped, 2u);
    sut.Add(Block(0, 200, Ramp(0, 200, 100)));  // half old: the new half plays
    EXPECT_EQ(sut.Stats().overlapSamples, 50u);
    ASSERT_EQ(sut.ReadyTick(), 300u);
    EXPECT_EQ(sut.Sample(1, 5, 299), Raw(0, 299));

    // A stream that leapt a minute ahead, then a publisher that restarted from 0: each goes
    // on where the channel stands.
    sut.Add(Block(0, 1800000, Ramp(0, 1800000, 10)));
    EXPECT_EQ(sut.Stats().restarts, 1u);
    EXPECT_EQ(sut.Stats().gapSamples, 50u) << "no minute of zeros";
    EXPECT_EQ(sut.Sample(1, 5, 300), Raw(0, 1800000));
    sut.Add(Block(0, 0, Ramp(0, 0, 10)));
    EXPECT_EQ(sut.Stats().restarts, 2u);
    ASSERT_EQ(sut.ReadyTick(), 320u);
    EXPECT_EQ(sut.Sample(1, 5, 310), Raw(0, 0));
}

TEST(LiveSamplesTest, ChannelListOrderScaleAndClipping) {
    LiveSettings settings;
    settings.streamChannels = {7, 2};  // stream channels 8 and 3 on channels 1 and 2
    settings.frontEndUvPerBit = 1.0;
    CLiveSamples sut(settings);
    EXPECT_TRUE(sut.Fills(1));
    EXPECT_TRUE(sut.Fills(2));
    EXPECT_FALSE(sut.Fills(3));
    sut.Add(Block(7, 0, {1.0f, -2.4f, 40000.0f, -1e6f}));
    sut.Add(Block(2, 0, {3.6f, 0, 0, 0}));
    sut.Add(Block(0, 0, {1, 2, 3, 4}));  // not listed
    EXPECT_EQ(sut.Stats().unmapped, 1u);
    EXPECT_EQ(sut.Sample(1, 5, 0), 1);
    EXPECT_EQ(sut.Sample(1, 5, 1), -2);
    EXPECT_EQ(sut.Sample(1, 5, 2), 32767);
    EXPECT_EQ(sut.Sample(1, 5, 3), -32768);
    EXPECT_EQ(sut.Stats().clipped, 2u);
    EXPECT_EQ(sut.Sample(2, 5, 0), 4);

    ChannelDefinition def = DefineChannel(1);
    sut.Describe(1, &def);
    EXPECT_EQ(def.digMax, 32764);
    EXPECT_EQ(def.anaMax, 32764);  // 1 uV per bit
    EXPECT_STREQ(def.label, "zmq8");
    // Simulated front-end channels follow the records' scale: 0.25 uV per bit becomes 1.
    EXPECT_TRUE(sut.RescalesSimulated());
    EXPECT_EQ(sut.RescaleSimulated(400), 100);
}

TEST(LiveSamplesTest, AChannelThatFallsSilentIsFilledWithZerosAndNeverHoldsTheOthers) {
    CLiveSamples sut(LiveSettings{});
    sut.Add(Block(0, 0, Ramp(0, 0, 150)));
    sut.Add(Block(1, 0, Ramp(1, 0, 150)));
    for (std::int64_t s = 150; s < 15000; s += 150) {
        sut.Add(Block(0, s, Ramp(0, s, 150)));
    }
    // Channel 2 stopped at 150: it lags by at most the allowed lag.
    EXPECT_EQ(sut.ReadyTick(), 15000 - CLiveSamples::kMaxLagTicks);
    EXPECT_GT(sut.Stats().stalledTicks, 0u);
    EXPECT_EQ(sut.Sample(2, 5, 149), Raw(1, 149));
    EXPECT_EQ(sut.Sample(2, 5, 5000), 0);
    // Its late samples for the zero-filled time are dropped when they come.
    sut.Add(Block(1, 150, Ramp(1, 150, 150)));
    EXPECT_EQ(sut.Stats().dropped, 1u);
}

TEST(LiveSamplesTest, OtherRatesAreResampledTo30kSPerSecond) {
    CLiveSamples sut(LiveSettings{});
    // A 20 kS/s sine of 500 Hz at 1000 uV: 4000 raw units at 0.25 uV per bit.
    const double rate = 20000;
    const int n = 20000;
    for (int first = 0; first < n; first += 200) {
        std::vector<float> v;
        for (int i = 0; i < 200; ++i) {
            v.push_back(static_cast<float>(1000 * std::sin(2 * M_PI * 500 * (first + i) / rate)));
        }
        sut.Add(Block(0, first, v, rate));
    }
    const std::uint64_t ready = sut.ReadyTick();
    ASSERT_GT(ready, 25000u);  // a second in, less the resampler's latency
    // The middle of what came out: a 500 Hz sine of 4000 units (60 ticks a period).
    double peak = 0;
    int crossings = 0;
    for (std::uint64_t t = ready - 15000; t < ready - 3000; ++t) {
        peak = std::max(peak, std::fabs(static_cast<double>(sut.Sample(1, 5, t))));
        crossings += (sut.Sample(1, 5, t) < 0) != (sut.Sample(1, 5, t + 1) < 0);
    }
    EXPECT_NEAR(peak, 4000, 40);
    EXPECT_NEAR(crossings, 2 * 500 * 12000 / 30000, 2);
}

TEST(LiveSamplesTest, StreamChannelListsParseInOrder) {
    std::vector<std::uint32_t> out;
    std::string error;
    ASSERT_TRUE(ParseStreamChannels("9-11,3,4096", &out, &error)) << error;
    EXPECT_EQ(out, (std::vector<std::uint32_t>{8, 9, 10, 2, 4095}));
    for (const char* bad : {"", "0", "4097", "3-1", "1,,2", "a", "1-200"}) {
        EXPECT_FALSE(ParseStreamChannels(bad, &out, &error)) << bad;
    }
}
