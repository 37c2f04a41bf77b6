// The audio monitor on its own thread, playing into a test sink; and without any output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/audio_monitor.h"
#include "signal_analysis.h"
#include "test_sink.h"

using vq::audio::CAudioMonitor;
using vq::test::TestSinkRecord;

namespace {

// Capture at real speed: `ms` ms of a sine, delivered every 5 ms or so.
void FeedSine(vq::audio::CSampleRing& ring, int ms, double frequency, double amplitude) {
    const auto start = std::chrono::steady_clock::now();
    const auto total = static_cast<std::uint64_t>(ms) * 30;
    std::uint64_t n = 0;
    while (n < total) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        const std::uint64_t due =
            std::min<std::uint64_t>(total, static_cast<std::uint64_t>(elapsed.count()) * 3 / 100);
        for (; n < due; ++n) {
            ring.Push(static_cast<std::int16_t>(
                std::lround(32768.0 * amplitude *
                            std::sin(2.0 * M_PI * frequency * static_cast<double>(n) / 30000.0))));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct MonitorCase {
    const char* name;
    int deviceRate;  // 0: the sink takes 30000
};

class AudioMonitorTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(AudioMonitorTest, PlaysWhatCaptureFeedsAndStopsSilently) {
    auto record = std::make_shared<TestSinkRecord>();
    CAudioMonitor sut(vq::test::TestSinkFactory(record, GetParam().deviceRate));
    EXPECT_EQ(sut.ProducerRing(), nullptr);
    ASSERT_EQ(sut.Start(), CAudioMonitor::StartResult::Started);
    const int rate = GetParam().deviceRate > 0 ? GetParam().deviceRate : 30000;
    EXPECT_EQ(sut.DeviceRate(), rate);
    EXPECT_EQ(sut.DeviceName(), "test sink");
    EXPECT_EQ(record->bufferMs.load(), CAudioMonitor::kOutputBufferMs);
    vq::audio::CSampleRing* ring = sut.ProducerRing();
    ASSERT_NE(ring, nullptr);
    sut.SetVolumeDb(0);
    FeedSine(*ring, 800, 1000.0, 0.25);
    sut.Stop();
    EXPECT_FALSE(sut.Running());
    EXPECT_EQ(sut.ProducerRing(), nullptr);
    EXPECT_EQ(record->stops.load(), 1);
    EXPECT_TRUE(sut.Feed().HeldSilent());

    const std::lock_guard<std::mutex> lock(record->mutex);
    const std::vector<float>& out = record->samples;
    ASSERT_GT(out.size(), static_cast<std::size_t>(rate) / 2);
    // The sine is what one hears (timing on a loaded machine may cut gaps into it, so the
    // check is spectral, not sample by sample).
    const auto audible = [](float v) { return std::abs(v) > 0.01F; };
    const auto first =
        static_cast<std::size_t>(std::find_if(out.begin(), out.end(), audible) - out.begin());
    const auto last =
        out.size() -
        static_cast<std::size_t>(std::find_if(out.rbegin(), out.rend(), audible) - out.rbegin());
    ASSERT_GT(last, first + static_cast<std::size_t>(rate) / 4);
    const double at = vq::test::SineAmplitude(out, first, last, rate, 1000.0);
    const double beside = vq::test::SineAmplitude(out, first, last, rate, 1370.0);
    EXPECT_GT(at, 10.0 * beside);
    // Somewhere it played a stretch of 50 ms whole, at the level it was fed.
    const auto window = static_cast<std::size_t>(rate) / 20;
    double best = 0.0;
    for (std::size_t w = first; w + window <= last; w += window / 4) {
        best = std::max(best, vq::test::SineAmplitude(out, w, w + window, rate, 1000.0));
    }
    EXPECT_NEAR(vq::test::Db(best / 0.25), 0.0, 0.5) << best;
    // Stopping faded out: the output ends in silence (what is left of the resampler's
    // filter tail is far below hearing).
    for (std::size_t i = out.size() - 8; i < out.size(); ++i) {
        EXPECT_LT(std::abs(out[i]), 1e-4F) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sinks, AudioMonitorTest,
                         ::testing::Values(MonitorCase{"resampled_48k", 48000},
                                           MonitorCase{"takes_30k", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioMonitorNoDeviceTest, StartSaysNoDeviceAndNothingRuns) {
    for (const vq::audio::SinkFactory& factory :
         {vq::test::NoDeviceFactory(), vq::audio::SinkFactory([] { return nullptr; }),
          vq::audio::SinkFactory()}) {
        CAudioMonitor sut(factory);
        EXPECT_EQ(sut.Start(), CAudioMonitor::StartResult::NoDevice);
        EXPECT_FALSE(sut.Running());
        EXPECT_EQ(sut.ProducerRing(), nullptr);
        sut.Stop();  // harmless
    }
}

// An output that is there but will not play (it granted too short a buffer, or refused the
// stream).
class CRefusingSink : public vq::audio::CAudioSink {
  public:
    bool Open(int wantedRate, QAudioFormat* format) override {
        format->setSampleRate(wantedRate);
        format->setChannelCount(1);
        format->setSampleFormat(QAudioFormat::Float);
        return true;
    }
    bool Start(QIODevice*, int) override { return false; }
    void Stop() override {}
    QString Name() const override { return "refusing sink"; }
};

TEST(AudioMonitorNoDeviceTest, AnOutputThatWillNotPlayIsToldApartFromNone) {
    CAudioMonitor sut([] { return std::make_unique<CRefusingSink>(); });
    EXPECT_EQ(sut.Start(), CAudioMonitor::StartResult::OutputRefused);
    EXPECT_FALSE(sut.Running());
    sut.Stop();
}

TEST(AudioMonitorRestartTest, StartsAgainAfterAStop) {
    auto record = std::make_shared<TestSinkRecord>();
    CAudioMonitor sut(vq::test::TestSinkFactory(record, 44100));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sut.Start(), CAudioMonitor::StartResult::Started);
        FeedSine(*sut.ProducerRing(), 50, 500.0, 0.1);
        sut.Stop();
    }
    EXPECT_EQ(record->starts.load(), 3);
    EXPECT_EQ(record->stops.load(), 3);
}

// The real output on this machine: with a sound device it plays, without one (CI) it says so;
// either way nothing hangs or crashes.
TEST(AudioMonitorQtTest, DefaultDeviceStartsOrSaysNoDevice) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt Multimedia's backends and the sound server are not instrumented";
#endif
    CAudioMonitor sut;
    const CAudioMonitor::StartResult r = sut.Start();
    if (r == CAudioMonitor::StartResult::Started) {
        EXPECT_GT(sut.DeviceRate(), 0);
        sut.SetMuted(true);
        FeedSine(*sut.ProducerRing(), 50, 500.0, 0.1);
    } else {
        EXPECT_EQ(sut.ProducerRing(), nullptr);
    }
    sut.Stop();
    EXPECT_FALSE(sut.Running());
}

TEST(AudioMonitorGainTest, VolumeInDbAndMute) {
    CAudioMonitor sut(vq::test::NoDeviceFactory());
    sut.SetVolumeDb(20);
    EXPECT_NEAR(sut.Gain(), 10.0F, 1e-4F);
    sut.SetVolumeDb(-6);
    EXPECT_NEAR(sut.Gain(), 0.501F, 1e-3F);
    sut.SetMuted(true);
    EXPECT_EQ(sut.Gain(), 0.0F);
}

}  // namespace
