// The slower groups' anti-aliasing, through the replay source: what each group passes and what
// it stops, that a constant stays exact, and that a sample is the same however the ticks are
// asked for (in order, skipping, going back, between moves to other groups).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "replay_fixtures.h"
#include "sim/channel_map.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"
#include "sim/replay/replay_source.h"
#include "sim/signal_generator.h"
#include "support/test_env.h"

namespace vq::sim {
namespace {

using replay::CReplaySource;

constexpr std::uint32_t kFrames = 60000;  // 2 s: every test frequency makes whole periods

// A raw 30 kS/s int16 recording whose channel c holds signal(c, frame).
template <typename Signal>
std::unique_ptr<CReplaySource> Source(const std::string& name, std::uint32_t channels,
                                      Signal signal) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2ull * channels * kFrames);
    for (std::uint32_t f = 0; f < kFrames; ++f) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            const auto v = static_cast<std::uint16_t>(signal(c, f));
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    const std::string path = vq::test::TempDir() + "/" + name + ".raw";
    test::WriteBytes(path, bytes);
    replay::RecordingOptions options;
    options.rawRate = 30000;
    options.rawChannels = channels;
    options.rawUvPerBit = 0.25;
    std::string error;
    auto recording = replay::OpenRecording(path, options, &error);
    EXPECT_TRUE(recording) << error;
    if (!recording) {
        return nullptr;
    }
    auto plan = replay::PlanReplay(*recording, {}, &error);
    EXPECT_TRUE(plan) << error;
    if (!plan) {
        return nullptr;
    }
    return std::make_unique<CReplaySource>(std::move(recording), *plan);
}

struct Stream {
    std::uint32_t channel;
    std::uint32_t group;
};

// Every sample of each stream for ticks [0, ticks), prepared as the engine prepares them, all
// streams side by side (the source keeps only the recent ticks).
std::vector<std::vector<std::int16_t>> Play(CReplaySource& source,
                                            const std::vector<Stream>& streams,
                                            std::uint64_t ticks) {
    std::vector<std::vector<std::int16_t>> out(streams.size());
    for (std::uint64_t t = 0; t < ticks; t += CReplaySource::kMaxStepTicks) {
        const std::uint64_t end = std::min(ticks, t + CReplaySource::kMaxStepTicks);
        source.Prepare(end);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const std::uint64_t period = kGroupPeriod[streams[i].group];
            for (std::uint64_t n = (t + period - 1) / period * period; n < end; n += period) {
                out[i].push_back(source.Sample(streams[i].channel, streams[i].group, n));
            }
        }
    }
    return out;
}

struct Tone {
    double hz;
    bool passes;  // in the pass band (<= 0.3 of the group's rate), else in the stop band
};

// Gain at each group's tones: the pass band within 0.2 %, the stop band (from the group's
// Nyquist frequency on) at least 55 dB down.
TEST(GroupFilterTest, PassesTheGroupsBandAndStopsWhatWouldAlias) {
    constexpr double kAmplitude = 16000;
    for (std::uint32_t group = 1; group <= 4; ++group) {
        const double rate = 30000.0 / kGroupPeriod[group];
        SCOPED_TRACE("group " + std::to_string(group));
        std::vector<Tone> tones = {{0.1 * rate, true},  {0.25 * rate, true}, {0.3 * rate, true},
                                   {0.5 * rate, false}, {0.6 * rate, false}, {1.5 * rate, false},
                                   {4.7 * rate, false}, {14000, false}};
        std::erase_if(tones, [](const Tone& t) { return t.hz > 14000; });
        auto source = Source(
            "tones" + std::to_string(group), static_cast<std::uint32_t>(tones.size()),
            [&](std::uint32_t c, std::uint32_t f) {
                return static_cast<std::int16_t>(std::lround(
                    kAmplitude * std::sin(2 * std::numbers::pi * tones[c].hz * f / 30000.0)));
            });
        ASSERT_TRUE(source);
        std::vector<Stream> streams;
        for (std::uint32_t c = 0; c < tones.size(); ++c) {
            streams.push_back({c + 1, group});
        }
        const auto played = Play(*source, streams, 30000);
        for (std::uint32_t c = 0; c < tones.size(); ++c) {
            SCOPED_TRACE("tone " + std::to_string(tones[c].hz) + " Hz");
            const std::vector<std::int16_t>& out = played[c];
            ASSERT_EQ(out.size(), static_cast<std::size_t>(rate));
            if (tones[c].passes) {
                // Amplitude of the tone in the output (least squares over whole periods).
                double s = 0;
                double k = 0;
                for (std::size_t i = 0; i < out.size(); ++i) {
                    const double phase = 2 * std::numbers::pi * tones[c].hz * i / rate;
                    s += out[i] * std::sin(phase);
                    k += out[i] * std::cos(phase);
                }
                const double gain = 2 * std::hypot(s, k) / out.size() / kAmplitude;
                EXPECT_NEAR(gain, 1.0, 0.002);
                EXPECT_LT(std::fabs(k), 0.001 * std::fabs(s));  // no delay: still a sine
            } else {
                double power = 0;
                for (const std::int16_t v : out) {
                    power += static_cast<double>(v) * v;
                }
                const double rms = std::sqrt(power / out.size());
                EXPECT_LT(20 * std::log10(rms / (kAmplitude / std::sqrt(2.0))), -55.0) << rms;
            }
        }
    }
}

// A constant recording plays as that constant in every group, the extremes too.
TEST(GroupFilterTest, ConstantsStayExact) {
    const std::vector<std::int16_t> levels = {-32768, -1, 0, 1, 12345, 32767};
    auto source = Source("constants", static_cast<std::uint32_t>(levels.size()),
                         [&](std::uint32_t c, std::uint32_t) { return levels[c]; });
    ASSERT_TRUE(source);
    std::vector<Stream> streams;
    for (std::uint32_t group = 1; group <= 5; ++group) {
        for (std::uint32_t c = 0; c < levels.size(); ++c) {
            streams.push_back({c + 1, group});
        }
    }
    const auto played = Play(*source, streams, 20000);
    for (std::uint32_t group = 1; group <= 5; ++group) {
        for (std::uint32_t c = 0; c < levels.size(); ++c) {
            const std::vector<std::int16_t>& out = played[(group - 1) * levels.size() + c];
            EXPECT_EQ(std::count(out.begin(), out.end(), levels[c]),
                      static_cast<std::ptrdiff_t>(out.size()))
                << "group " << group << ", level " << levels[c];
        }
    }
}

// The samples of a group are a function of the recording and the tick alone: asked in order,
// every other block, backwards, or between samples of other groups (a channel that moves), they
// are the same.
TEST(GroupFilterTest, ASampleIsTheSameHoweverTheTicksAreAskedFor) {
    auto noise = [](std::uint32_t c, std::uint32_t f) {
        return static_cast<std::int16_t>(test::Fixture::Value(c, f) * 2);
    };
    constexpr std::uint64_t kTicks = 3 * CReplaySource::kMaxStepTicks;
    std::vector<std::vector<std::int16_t>> inOrder;
    {
        auto source = Source("noise", 1, noise);
        ASSERT_TRUE(source);
        inOrder = Play(*source, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, kTicks);
    }
    auto source = Source("noise", 1, noise);
    ASSERT_TRUE(source);
    std::uint64_t checked = 0;
    std::uint64_t seed = 7;
    for (std::uint64_t t = 0; t < kTicks; t += CReplaySource::kMaxStepTicks) {
        const std::uint64_t end = t + CReplaySource::kMaxStepTicks;
        source->Prepare(end);
        // Random ticks of random groups of this step, each checked against the ordered run.
        for (int i = 0; i < 400; ++i) {
            seed = MixBits(seed);
            const auto group = static_cast<std::uint32_t>(1 + seed % 4);
            const std::uint64_t period = kGroupPeriod[group];
            const std::uint64_t first = (t + period - 1) / period;
            const std::uint64_t last = (end - 1) / period;
            // Runs of a few consecutive ticks, so that blocks are also gone on from.
            std::uint64_t k = first + (seed >> 8) % (last - first + 1);
            for (int run = 0; run < 1 + static_cast<int>((seed >> 40) % 4) && k <= last;
                 ++run, ++k) {
                ASSERT_LT(k, inOrder[group - 1].size());
                ASSERT_EQ(source->Sample(1, group, k * period), inOrder[group - 1][k])
                    << "group " << group << ", tick " << k * period;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 2000u);
}

// A channel in no group is not read; when it comes back (into any group) it plays what a
// channel read all along plays.
TEST(GroupFilterTest, AChannelThatComesBackPlaysTheSameSamples) {
    auto noise = [](std::uint32_t c, std::uint32_t f) { return test::Fixture::Value(c, f); };
    constexpr std::uint64_t kTicks = 50000;
    std::vector<std::vector<std::int16_t>> allAlong;
    {
        auto source = Source("comeback", 2, noise);
        ASSERT_TRUE(source);
        allAlong = Play(*source, {{1, 5}, {1, 1}, {1, 4}}, kTicks);
    }
    auto source = Source("comeback", 2, noise);
    ASSERT_TRUE(source);
    // Channel 1 back at these ticks, in these groups, for a while each time; channel 2 asked
    // for all the time.
    struct Visit {
        std::uint64_t from;
        std::uint64_t to;
        std::uint32_t group;
        std::size_t reference;  // in allAlong
    };
    const Visit visits[] = {
        {20000, 21000, 1, 1}, {21000, 24000, 5, 0}, {44000, 46000, 4, 2}, {46020, 50000, 5, 0}};
    std::uint64_t checked = 0;
    for (std::uint64_t t = 0; t < kTicks; t += CReplaySource::kMaxStepTicks) {
        const std::uint64_t end = std::min(kTicks, t + CReplaySource::kMaxStepTicks);
        source->Prepare(end);
        for (std::uint64_t n = t; n < end; ++n) {
            source->Sample(2, 5, n);
            for (const Visit& v : visits) {
                const std::uint64_t period = kGroupPeriod[v.group];
                if (n >= v.from && n < v.to && n % period == 0) {
                    ASSERT_EQ(source->Sample(1, v.group, n), allAlong[v.reference][n / period])
                        << "group " << v.group << ", tick " << n;
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 16u + 3000 + 667 + 3980);
}

}  // namespace
}  // namespace vq::sim
