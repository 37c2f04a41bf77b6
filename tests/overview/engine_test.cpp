// The overview's strips against known signals: the columns' envelope, RMS and spike rate,
// the common average reference, and channels that move to another group.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "overview/overview_engine.h"

namespace vq::overview {
namespace {

ChannelInfo Streamed(std::uint32_t group, std::uint32_t index, double unitPerRaw = 0.25,
                     const char* unit = "uV") {
    ChannelInfo info;
    info.present = true;
    info.offered = true;
    info.group = group;
    info.index = index;
    info.unitPerRaw = unitPerRaw;
    info.unit = unit;
    return info;
}

// Channels `first`.. in `group`, in order.
CChannelMap MapOf(std::uint32_t group, std::uint32_t first, std::uint32_t count) {
    CChannelMap map;
    for (std::uint32_t i = 0; i < count; ++i) {
        map.SetChannel(first + i, Streamed(group, i));
    }
    map.RebuildLayouts();
    return map;
}

std::int16_t Clamp16(double v) {
    return static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
}

constexpr double kPi = std::numbers::pi;

TEST(OverviewEngine, RmsOfSinesOfKnownAmplitudeAtEachRate) {
    struct Case {
        std::uint32_t group;
        double rate;
        double hz;
    };
    for (const Case& k : {Case{5, 30000, 1000}, Case{4, 10000, 170}, Case{1, 500, 9}}) {
        SCOPED_TRACE(k.group);
        COverviewEngine engine;
        engine.UseMap(MapOf(k.group, 1, 8));
        engine.SetActivity(true);
        const auto seconds = 3;
        std::vector<std::int16_t> packet(8);
        for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(k.rate * seconds); ++i) {
            for (std::uint32_t ch = 0; ch < 8; ++ch) {
                // Amplitudes of 400 ... 11600 raw units (100 ... 2900 uV) with an offset.
                const double a = 400.0 + 1600.0 * ch;
                packet[ch] = Clamp16(300.0 + a * std::sin(2 * kPi * k.hz * i / k.rate + ch));
            }
            engine.AddSamples(k.group, packet.data(), 8);
        }
        for (std::uint32_t ch = 0; ch < 8; ++ch) {
            const ChannelActivity a = engine.Activity(1 + ch);
            ASSERT_TRUE(a.valid);
            const double expected = (400.0 + 1600.0 * ch) / std::sqrt(2.0) * 0.25;  // in uV
            EXPECT_NEAR(a.rms, expected, 0.01 * expected) << "channel " << ch + 1;
        }
    }
}

TEST(OverviewEngine, ColumnsHoldTheEnvelopeOfTheSignal) {
    COverviewEngine engine;
    engine.UseMap(MapOf(5, 1, 2));
    engine.SetColumns(300);
    engine.SetWindowSeconds(1.0);  // 100 samples a column
    std::vector<std::int16_t> packet(2);
    for (int i = 0; i < 30000; ++i) {
        packet[0] = Clamp16(1000.0 * std::sin(2 * kPi * 50.0 * i / 30000.0));
        packet[1] = static_cast<std::int16_t>(i / 100 % 2 == 0 ? -50 : 70);  // 10 ms steps
        engine.AddSamples(5, packet.data(), 2);
    }
    const CStripColumns& sine = engine.Strip(1);
    ASSERT_EQ(sine.Columns(), 300U);
    EXPECT_EQ(sine.Filled(), 300U);
    float lo = 0;
    float hi = 0;
    for (std::uint32_t c = 0; c < 300; ++c) {
        lo = std::min(lo, sine.At(c).min);
        hi = std::max(hi, sine.At(c).max);
    }
    EXPECT_NEAR(hi, 1000.0F, 2.0F);
    EXPECT_NEAR(lo, -1000.0F, 2.0F);
    // Each column of the square wave holds one level, plus the last sample before it, so
    // neighbouring columns join.
    const CStripColumns& square = engine.Strip(2);
    EXPECT_EQ(square.At(0).min, -50.0F);
    EXPECT_EQ(square.At(0).max, -50.0F);
    EXPECT_EQ(square.At(1).min, -50.0F);
    EXPECT_EQ(square.At(1).max, 70.0F);
    EXPECT_EQ(square.At(2).min, -50.0F);
}

TEST(OverviewEngine, FewerSamplesThanColumnsJoinAcrossColumns) {
    CStripColumns s;
    s.Configure(10, 4);  // a sample every 2.5 columns
    for (float v : {1.0F, 5.0F, -3.0F, 2.0F}) {
        s.Add(v);
    }
    ASSERT_EQ(s.Filled(), 10U);
    EXPECT_EQ(s.WriteColumn(), 0U);
    // Every column holds a sample or the one before; a sample's column joins the previous.
    for (std::uint32_t c = 0; c < 10; ++c) {
        EXPECT_LE(s.At(c).min, s.At(c).max) << c;
    }
    EXPECT_EQ(s.At(0).min, 1.0F);
    EXPECT_EQ(s.At(0).max, 1.0F);
    EXPECT_EQ(s.At(2).min, 1.0F);
    EXPECT_EQ(s.At(2).max, 5.0F);
    EXPECT_EQ(s.At(5).min, -3.0F);
    EXPECT_EQ(s.At(5).max, 5.0F);
    EXPECT_EQ(s.At(7).min, -3.0F);
    EXPECT_EQ(s.At(7).max, 2.0F);
    EXPECT_EQ(s.At(9).min, 2.0F);
    EXPECT_EQ(s.At(9).max, 2.0F);
}

TEST(OverviewEngine, SpikeRateOfInjectedSpikes) {
    struct Case {
        StripFilter filter;
        double hz;
    };
    for (const Case& k : {Case{StripFilter::None, 20.0}, Case{StripFilter::SpikeBand, 55.0},
                          Case{StripFilter::FieldPotential, 8.0}}) {
        SCOPED_TRACE(k.hz);
        COverviewEngine engine;
        engine.UseMap(MapOf(5, 1, 4));
        engine.SetFilter(k.filter);
        engine.SetActivity(true, -4.5);
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 40.0);
        std::uniform_real_distribution<double> jitter(-0.3, 0.3);
        const int period = static_cast<int>(30000.0 / k.hz);
        std::vector<std::int16_t> packet(4);
        int nextSpike = period;
        for (int i = 0; i < 30000 * 5; ++i) {
            for (std::uint32_t ch = 0; ch < 4; ++ch) {
                double v =
                    noise(rng) + 800.0 * std::sin(2 * kPi * 3.0 * i / 30000.0);  // slow drift
                // Channel 1 has the spikes: a 0.3 ms trough of 600 raw units, 15 sigma.
                if (ch == 0 && i >= nextSpike && i < nextSpike + 9) {
                    v -= 600.0 * std::sin(kPi * (i - nextSpike) / 9.0);
                }
                packet[ch] = Clamp16(v);
            }
            if (i == nextSpike + 9) {
                nextSpike += static_cast<int>(period * (1.0 + jitter(rng) * 0.1));
            }
            engine.AddSamples(5, packet.data(), 4);
        }
        const ChannelActivity a = engine.Activity(1);
        ASSERT_TRUE(a.valid);
        ASSERT_TRUE(a.spikes);
        EXPECT_NEAR(a.spikeRate, k.hz, 0.05 * k.hz);
        // Noise alone crosses -4.5 sigma rarely.
        EXPECT_LT(engine.Activity(2).spikeRate, 0.05 * k.hz);
    }
}

TEST(OverviewEngine, SpikesAreNotLookedForAtLowRates) {
    COverviewEngine engine;
    engine.UseMap(MapOf(2, 1, 2));
    engine.SetActivity(true);
    std::vector<std::int16_t> packet(2, 5);
    for (int i = 0; i < 2000; ++i) {
        engine.AddSamples(2, packet.data(), 2);
    }
    const ChannelActivity a = engine.Activity(1);
    EXPECT_TRUE(a.valid);
    EXPECT_FALSE(a.spikes);
    EXPECT_EQ(a.spikeRate, 0.0);
}

TEST(OverviewEngine, CommonReferenceRemovesTheCommonSignalAndKeepsAChannelsOwn) {
    // Channels 1..8 electrodes and 129 an analog input, all in group 5.
    CChannelMap map = MapOf(5, 1, 8);
    map.SetChannel(129, Streamed(5, 8, 5000.0 / 32764, "mV"));
    map.RebuildLayouts();
    const auto run = [&](bool car, const ChannelSet& members) {
        COverviewEngine engine;
        engine.UseMap(map);
        engine.SetReference(car, members);
        engine.SetActivity(true);
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0.0, 5.0);
        std::vector<std::int16_t> packet(9);
        for (int i = 0; i < 60000; ++i) {
            const double common = 2000.0 * std::sin(2 * kPi * 50.0 * i / 30000.0);
            for (std::uint32_t ch = 0; ch < 8; ++ch) {
                double v = common + noise(rng);
                if (ch == 2) {
                    v += 800.0 * std::sin(2 * kPi * 700.0 * i / 30000.0);  // channel 3's own
                }
                packet[ch] = Clamp16(v);
            }
            packet[8] = Clamp16(common);
            engine.AddSamples(5, packet.data(), 9);
        }
        std::vector<double> rms;
        for (std::uint32_t c : {1U, 3U, 129U}) {
            rms.push_back(engine.Activity(c).rms / map.Channel(c).unitPerRaw);  // raw units
        }
        return rms;
    };
    const std::vector<double> off = run(false, AllElectrodes());
    EXPECT_NEAR(off[0], 2000.0 / std::sqrt(2.0), 20.0);

    const std::vector<double> on = run(true, AllElectrodes());
    EXPECT_LT(on[0], 120.0);  // the common 1414 rms is gone; what is left is channel 3's 1/8
    // Channel 3 keeps its own signal less its share of the mean: 800 x 7/8.
    EXPECT_NEAR(on[1], 800.0 * 7.0 / 8.0 / std::sqrt(2.0), 10.0);
    // Analog inputs are never referenced.
    EXPECT_NEAR(on[2], 2000.0 / std::sqrt(2.0), 5.0);

    // A reference without channel 3: the others lose the common signal, channel 3 keeps all
    // of its own.
    ChannelSet without = AllElectrodes();
    without.reset(3);
    const std::vector<double> chosen = run(true, without);
    EXPECT_LT(chosen[0], 10.0);
    EXPECT_NEAR(chosen[1], 800.0 / std::sqrt(2.0), 10.0);
}

TEST(OverviewEngine, AChannelThatMovesGroupStartsAfreshAtItsNewRate) {
    COverviewEngine engine;
    engine.SetColumns(100);
    engine.SetWindowSeconds(1.0);
    CChannelMap map = MapOf(1, 1, 2);  // 500 S/s: 5 samples a column
    engine.UseMap(map);
    std::vector<std::int16_t> packet(2, 100);
    for (int i = 0; i < 250; ++i) {
        engine.AddSamples(1, packet.data(), 2);
    }
    EXPECT_EQ(engine.Strip(2).Filled(), 50U);
    const std::uint32_t epoch2 = engine.Strip(2).Epoch();
    const std::uint32_t epoch1 = engine.Strip(1).Epoch();

    // Channel 2 joins group 5 (30 kS/s: 300 samples a column); channel 1 stays where it was.
    map.SetChannel(2, Streamed(5, 0));
    map.RebuildLayouts();
    engine.UseMap(map);
    EXPECT_NE(engine.Strip(2).Epoch(), epoch2);
    EXPECT_EQ(engine.Strip(1).Epoch(), epoch1);
    EXPECT_EQ(engine.Strip(2).Filled(), 0U);
    std::int16_t one = 7;
    for (int i = 0; i < 3000; ++i) {
        engine.AddSamples(5, &one, 1);
    }
    EXPECT_EQ(engine.Strip(2).Filled(), 10U);
    EXPECT_EQ(engine.Strip(2).At(0).max, 7.0F);
    // Group 1's packets now carry channel 1 only.
    engine.AddSamples(1, packet.data(), 2);
    EXPECT_EQ(engine.Strip(2).Filled(), 10U);
}

TEST(OverviewEngine, PacketsOfUnknownGroupsAndShortPayloadsAreTakenAsFarAsTheyGo) {
    COverviewEngine engine;
    engine.SetColumns(10);
    engine.SetWindowSeconds(0.1);  // 3000 samples at 30 kS/s: 300 a column
    engine.UseMap(MapOf(5, 1, 4));
    // A raw packet: header, then two samples only although group 5 lists four channels.
    std::vector<std::uint32_t> words = {0, 0, 0};
    words[1] = 5U << 16 | 1U << 24;  // chid 0, type 5, dlen 1
    words[2] = static_cast<std::uint16_t>(-20) | 30U << 16;
    const auto* packet = reinterpret_cast<const link::PacketHeader*>(words.data());
    for (int i = 0; i < 300; ++i) {
        engine.OnGroupData(packet);
    }
    EXPECT_EQ(engine.Strip(1).At(0).min, -20.0F);
    EXPECT_EQ(engine.Strip(2).At(0).max, 30.0F);
    EXPECT_FALSE(engine.Strip(3).HasSamples());
    // Groups the map does not know, or beyond any record, reach no strip.
    for (std::uint32_t type : {0U, 3U, 9U, 255U}) {
        words[1] = type << 16 | 1U << 24;
        engine.OnGroupData(packet);
    }
    EXPECT_EQ(engine.Strip(1).Filled(), 1U);
    EXPECT_EQ(engine.Packets(), 300U);
}

TEST(OverviewEngine, SettingsAreClamped) {
    COverviewEngine engine;
    engine.SetWindowSeconds(0.0);
    EXPECT_EQ(engine.WindowSeconds(), kMinWindowSeconds);
    engine.SetWindowSeconds(1e9);
    EXPECT_EQ(engine.WindowSeconds(), kMaxWindowSeconds);
    engine.SetWindowSeconds(std::nan(""));
    EXPECT_EQ(engine.WindowSeconds(), 1.0);
    engine.SetColumns(0);
    EXPECT_EQ(engine.Columns(), 1U);
    engine.SetColumns(1U << 30);
    EXPECT_EQ(engine.Columns(), kMaxColumns);
    ChannelSet analog;
    analog.set(130);
    engine.SetReference(true, analog);
    EXPECT_TRUE(engine.ReferenceMembers().none());  // analog inputs never form the reference
}

}  // namespace
}  // namespace vq::overview
