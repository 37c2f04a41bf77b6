// The whole pipeline in simulated time: capture pushing bursts into the ring, the feed, the
// resampler and the pull device read by an output at the device's rate. The delay from a
// sample's acquisition to the speaker stays within 100 ms, without growing, whether the
// acquisition clock runs fast or slow against the device's.
#include <gtest/gtest.h>

#include <QAudioFormat>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_monitor.h"
#include "audio/pull_device.h"
#include "audio/resampler.h"
#include "audio/sample_ring.h"
#include "audio/stream_feed.h"
#include "signal_analysis.h"

using namespace vq::audio;

namespace {

constexpr double kAcquisitionRate = 30000.0;
constexpr int kBufferMs = CAudioMonitor::kOutputBufferMs;

QAudioFormat Format(int rate, QAudioFormat::SampleFormat sampleFormat, int channels = 1) {
    QAudioFormat f;
    f.setSampleRate(rate);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

std::vector<float> Decode(const QByteArray& bytes, const QAudioFormat& f) {
    std::vector<float> out;
    const int frame = f.bytesPerFrame();
    for (qsizetype i = 0; i + frame <= bytes.size(); i += frame) {
        const char* p = bytes.constData() + i;
        switch (f.sampleFormat()) {
            case QAudioFormat::Int16: {
                std::int16_t v = 0;
                std::memcpy(&v, p, sizeof v);
                out.push_back(static_cast<float>(v) / 32767.0F);
                break;
            }
            case QAudioFormat::Int32: {
                std::int32_t v = 0;
                std::memcpy(&v, p, sizeof v);
                out.push_back(static_cast<float>(v / 2147483647.0));
                break;
            }
            case QAudioFormat::UInt8:
                out.push_back((static_cast<float>(static_cast<std::uint8_t>(*p)) - 128.0F) /
                              127.0F);
                break;
            default: {
                float v = 0;
                std::memcpy(&v, p, sizeof v);
                out.push_back(v);
                break;
            }
        }
    }
    return out;
}

// A rig of the real parts; only the clocks are simulated.
struct Rig {
    Rig(int rate, QAudioFormat::SampleFormat sampleFormat)
        : format(Format(rate, sampleFormat)),
          resampler(feed, kAcquisitionRate, rate),
          device(resampler, format) {
        device.open(QIODevice::ReadOnly);
    }
    std::vector<float> Pull(std::size_t frames) {
        return Decode(device.read(static_cast<qint64>(frames) * format.bytesPerFrame()), format);
    }
    CSampleRing ring{16};
    CStreamFeed feed{ring};
    QAudioFormat format;
    CResampler resampler;
    CPullDevice device;
};

struct LatencyCase {
    const char* name;
    int deviceRate;
    double drift;  // the acquisition clock against the device's
    int burstMs;   // capture delivers the samples of this many ms at once
    int pullMs;    // the output asks for this many ms at once
};

class PipelineLatencyTest : public ::testing::TestWithParam<LatencyCase> {};

TEST_P(PipelineLatencyTest, AcquisitionToSpeakerStaysWithin100Ms) {
    const LatencyCase& c = GetParam();
    Rig rig(c.deviceRate, QAudioFormat::Int16);
    constexpr int kSeconds = 40;
    constexpr std::uint64_t kImpulseEvery = 15000;  // every 0.5 s of acquisition
    constexpr std::int16_t kImpulse = 24000;
    const double acquisitionRate = kAcquisitionRate * (1.0 + c.drift);
    std::uint64_t pushed = 0;
    std::vector<double> impulseMs;  // acquisition times on the device's clock
    std::vector<double> latencies;
    double lastPeakMs = -1000.0;
    std::size_t outputFrames = 0;
    for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        if (ms % c.burstMs == 0) {
            const auto due = static_cast<std::uint64_t>(ms * acquisitionRate / 1000.0);
            for (; pushed < due; ++pushed) {
                const bool impulse = pushed % kImpulseEvery == 7;
                if (impulse) {
                    impulseMs.push_back(static_cast<double>(pushed) * 1000.0 / acquisitionRate);
                }
                rig.ring.Push(impulse ? kImpulse : 0);
            }
        }
        if (ms % c.pullMs == 0) {
            const auto frames = static_cast<std::size_t>(c.deviceRate) * c.pullMs / 1000;
            const std::vector<float> out = rig.Pull(frames);
            ASSERT_EQ(out.size(), frames);
            // A frame pulled now reaches the speaker once the output's buffer ahead of it
            // has played.
            for (std::size_t j = 0; j < out.size(); ++j) {
                const double speakerMs = ms + kBufferMs + 1000.0 * j / c.deviceRate;
                if (out[j] > 0.25F && speakerMs - lastPeakMs > 100.0) {
                    lastPeakMs = speakerMs;
                    // The impulse that came out: the latest one acquired before.
                    const auto it = std::upper_bound(impulseMs.begin(), impulseMs.end(), speakerMs);
                    ASSERT_NE(it, impulseMs.begin());
                    latencies.push_back(speakerMs - *(it - 1));
                }
            }
            outputFrames += out.size();
        }
    }
    ASSERT_FALSE(latencies.empty());
    const double worst = *std::max_element(latencies.begin(), latencies.end());
    EXPECT_LE(worst, 100.0);
    // No impulse is heard twice or out of order, and most are heard (dropping to catch up or
    // a fade may swallow a few).
    EXPECT_LE(latencies.size(), impulseMs.size());
    EXPECT_GE(latencies.size(), impulseMs.size() * 8 / 10);
    const double last = latencies.back();
    EXPECT_LE(last, 100.0);
    RecordProperty("worst_latency_ms", std::to_string(worst));
    std::printf("%s: worst %.1f ms, last %.1f ms, heard %zu of %zu, dropped %llu, underruns %llu\n",
                c.name, worst, last, latencies.size(), impulseMs.size(),
                static_cast<unsigned long long>(rig.feed.Counters().dropped.load()),
                static_cast<unsigned long long>(rig.feed.Counters().underruns.load()));
    if (c.drift > 0) {
        EXPECT_GT(rig.feed.Counters().dropped.load(), 0U);  // caught up by dropping
    }
    if (c.drift < 0) {
        EXPECT_GT(rig.feed.Counters().underruns.load(), 0U);  // ran dry now and then
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, PipelineLatencyTest,
    ::testing::Values(LatencyCase{"in_step_48k", 48000, 0.0, 16, 10},
                      LatencyCase{"in_step_44k1", 44100, 0.0, 16, 10},
                      LatencyCase{"device_takes_30k", 30000, 0.0, 16, 10},
                      LatencyCase{"acquisition_fast", 48000, 0.005, 16, 10},
                      LatencyCase{"acquisition_slow", 44100, -0.005, 16, 10},
                      LatencyCase{"small_bursts_small_pulls", 48000, 0.0, 1, 2},
                      LatencyCase{"slow_frames_large_pulls", 48000, 0.001, 20, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// The resampled stream as the device receives it: a sine of the acquisition keeps its
// frequency and its amplitude within 0.1 dB, in each sample format.
struct FormatCase {
    const char* name;
    int rate;
    QAudioFormat::SampleFormat format;
};

class PipelineFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PipelineFormatTest, SineArrivesWithItsFrequencyAndAmplitude) {
    const FormatCase& c = GetParam();
    Rig rig(c.rate, c.format);
    constexpr double kFrequency = 440.0;
    constexpr double kAmplitude = 0.5;
    std::vector<float> out;
    std::uint64_t n = 0;
    for (int ms = 0; ms < 1500; ms += 10) {
        for (int i = 0; i < 300; ++i, ++n) {
            rig.ring.Push(static_cast<std::int16_t>(std::lround(
                32768.0 * kAmplitude *
                std::sin(2.0 * M_PI * kFrequency * static_cast<double>(n) / kAcquisitionRate))));
        }
        const std::vector<float> part = rig.Pull(static_cast<std::size_t>(c.rate / 100));
        out.insert(out.end(), part.begin(), part.end());
    }
    // After the fade-in and the volume's glide.
    const std::size_t first = static_cast<std::size_t>(c.rate) / 5;
    EXPECT_NEAR(vq::test::ZeroCrossingFrequency(out, first, out.size(), c.rate), kFrequency, 0.05);
    const double a = vq::test::SineAmplitude(out, first, out.size(), c.rate, kFrequency);
    EXPECT_NEAR(vq::test::Db(a / kAmplitude), 0.0, 0.1) << a;
}

INSTANTIATE_TEST_SUITE_P(Formats, PipelineFormatTest,
                         ::testing::Values(FormatCase{"float_48k", 48000, QAudioFormat::Float},
                                           FormatCase{"int16_44k1", 44100, QAudioFormat::Int16},
                                           FormatCase{"int32_96k", 96000, QAudioFormat::Int32},
                                           FormatCase{"uint8_48k", 48000, QAudioFormat::UInt8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PullDeviceTest, CopiesTheMonoSampleToEveryChannel) {
    const QAudioFormat f = Format(48000, QAudioFormat::Int16, 2);
    const float mono[3] = {0.5F, -1.0F, 2.0F};  // 2.0 is clipped
    char out[12] = {};
    EncodeFrames(mono, 3, f, out);
    std::int16_t v[6] = {};
    std::memcpy(v, out, sizeof v);
    EXPECT_EQ(v[0], 16384);
    EXPECT_EQ(v[1], 16384);
    EXPECT_EQ(v[2], -32767);
    EXPECT_EQ(v[3], -32767);
    EXPECT_EQ(v[4], 32767);
    EXPECT_EQ(v[5], 32767);
}

}  // namespace
