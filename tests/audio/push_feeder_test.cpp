// Topping up Qt's output from the pipeline's device: whole frames only, never more than the
// output has room for (what is rendered and not taken would be lost, and rendering ahead would
// drain the ring early), and the frames arrive in order.
#include <gtest/gtest.h>

#include <QAudioFormat>
#include <QBuffer>

#include <cstring>
#include <string>
#include <vector>

#include "audio/pull_device.h"
#include "audio/push_feeder.h"
#include "audio/sample_source.h"

using namespace vq::audio;

namespace {

// A ramp of distinct samples, counting what it was asked for.
class CRampSource : public CSampleSource {
  public:
    // Each sample is its stream position divided by 65536. Dividing by a power of two is exact in
    // float for these small counts, so the tests can compare with equality, and a lost, repeated
    // or swapped frame shows up.
    std::size_t Produce(float* out, std::size_t n) override {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<float>(m_produced + i) / 65536.0F;
        }
        m_produced += n;
        return n;
    }
    // Counts the samples rendered, which can exceed those delivered if the device reads ahead.
    std::size_t m_produced = 0;
};

// Both layouts used here, mono Float and stereo Int16, take 4 bytes a frame, so the byte counts in
// the cases divide by 4.
QAudioFormat Format(int channels, QAudioFormat::SampleFormat sampleFormat) {
    QAudioFormat f;
    f.setSampleRate(48000);
    f.setChannelCount(channels);
    f.setSampleFormat(sampleFormat);
    return f;
}

// maxBytes is the feeder's own cap and freeBytes the room the output reports. The smaller one,
// rounded down to whole frames, gives expectedFrames.
struct TopUpCase {
    const char* name;
    int channels;
    QAudioFormat::SampleFormat format;
    qint64 maxBytes;
    qint64 freeBytes;
    qint64 expectedFrames;
};

class PushFeederTest : public ::testing::TestWithParam<TopUpCase> {};

TEST_P(PushFeederTest, MovesTheWholeFramesThereIsRoomFor) {
    const TopUpCase& c = GetParam();
    const QAudioFormat f = Format(c.channels, c.format);
    CRampSource ramp;
    CPullDevice device(ramp, f);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    CPushFeeder feeder(device, f.bytesPerFrame(), c.maxBytes);
    // TopUp returns bytes, not frames. With 1001 bytes free and 4 a frame it moves 250 frames,
    // returns 1000 and leaves the odd byte unused.
    EXPECT_EQ(feeder.TopUp(c.freeBytes, output), c.expectedFrames * f.bytesPerFrame());
    EXPECT_EQ(output.size(), c.expectedFrames * f.bytesPerFrame());
    EXPECT_EQ(ramp.m_produced, static_cast<std::size_t>(c.expectedFrames));  // no read-ahead
}

// Between them the rows cover no room, too little for one frame, a remainder, an exact fit and the
// cap. In the last row the cap itself is uneven: 4802 / 4 rounds down to 1200 frames.
INSTANTIATE_TEST_SUITE_P(
    Rooms, PushFeederTest,
    ::testing::Values(TopUpCase{"full", 1, QAudioFormat::Float, 4800, 0, 0},
                      TopUpCase{"less_than_a_frame", 2, QAudioFormat::Int16, 4800, 3, 0},
                      TopUpCase{"part_of_a_frame_left", 2, QAudioFormat::Int16, 4800, 1001, 250},
                      TopUpCase{"all_of_it", 1, QAudioFormat::Float, 4800, 4800, 1200},
                      TopUpCase{"more_than_it_holds", 1, QAudioFormat::Float, 4800, 1 << 20, 1200},
                      TopUpCase{"cap_not_whole_frames", 2, QAudioFormat::Int16, 4802, 9999, 1200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PushFeederOrderTest, SuccessiveTopUpsCarryTheStreamInOrder) {
    const QAudioFormat f = Format(1, QAudioFormat::Float);
    CRampSource ramp;
    CPullDevice device(ramp, f);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    CPushFeeder feeder(device, f.bytesPerFrame(), 960);
    // At 4 bytes a frame and a cap of 960 bytes these rooms move 240, 0, 100, 1, 240 and 30
    // frames. The 4000 is cut to the cap, and the empty and uneven rooms must not disturb the
    // position in the stream.
    for (const qint64 room : {960, 0, 402, 7, 4000, 120}) {
        feeder.TopUp(room, output);
    }
    const QByteArray& bytes = output.buffer();
    ASSERT_EQ(bytes.size(), (240 + 100 + 1 + 240 + 30) * 4);
    std::vector<float> got(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(got.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The ramp runs on over all 611 frames, so a frame dropped or repeated at the seam between
        // two top-ups breaks equality from there on.
        ASSERT_EQ(got[i], static_cast<float>(i) / 65536.0F) << i;
    }
}

// An output that takes only part of some writes (Qt's may, when the server hands out a
// smaller chunk than its free space): what it leaves is written first the next time, so the
// stream arrives whole and in order, and the source is not read ahead meanwhile.
class CChoosyOutput : public QIODevice {
  public:
    CChoosyOutput() { open(QIODevice::WriteOnly); }
    std::vector<qint64> takes;  // bytes taken of each write, in turn (then all of it)
    QByteArray bytes;

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 n) override {
        const qint64 taken = m_next < takes.size() ? std::min(n, takes[m_next++]) : n;
        bytes.append(data, taken);
        return taken;
    }

  private:
    std::size_t m_next = 0;
};

TEST(PushFeederOrderTest, WhatTheOutputLeavesIsWrittenNextTime) {
    const QAudioFormat f = Format(1, QAudioFormat::Float);
    CRampSource ramp;
    CPullDevice device(ramp, f);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    CChoosyOutput output;
    output.takes = {400, 0, 80, 960, 4, 0};
    CPushFeeder feeder(device, f.bytesPerFrame(), 960);
    qint64 written = 0;
    for (const qint64 room : {960, 960, 960, 960, 400, 960, 960}) {
        written += feeder.TopUp(room, output);
        // Read from the source: what was written and what waits, nothing more.
        EXPECT_LE(static_cast<qint64>(ramp.m_produced) * 4, written + 960);
    }
    ASSERT_EQ(output.bytes.size(), written);
    std::vector<float> got(static_cast<std::size_t>(written) / sizeof(float));
    std::memcpy(got.data(), output.bytes.constData(), static_cast<std::size_t>(written));
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], static_cast<float>(i) / 65536.0F) << i;
    }
    EXPECT_GT(written, 2000);
}

// An output that plays what it holds at its rate, with room for the buffer it granted.
class COutputModel : public QIODevice {
  public:
    COutputModel(qint64 capacity, qint64 bytesPerMs) : m_capacity(capacity), m_rate(bytesPerMs) {
        open(QIODevice::WriteOnly);
    }
    qint64 BytesFree() const { return m_capacity - m_queued; }
    // Plays for `us` microseconds; true when it ran dry meanwhile (after it had started).
    bool Play(qint64 us) {
        m_played += us * m_rate;
        const qint64 bytes = m_played / 1000;
        m_played %= 1000;
        const bool dry = m_started && bytes > m_queued;
        m_queued = std::max<qint64>(m_queued - bytes, 0);
        return dry;
    }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override {
        const qint64 taken = std::min(n, BytesFree());
        m_queued += taken;
        m_started = m_started || m_queued > 0;
        return taken;
    }

  private:
    qint64 m_capacity;
    qint64 m_rate;
    qint64 m_queued = 0;
    qint64 m_played = 0;  // in thousandths of a byte
    bool m_started = false;
};

TEST(PushFeederBufferTest, WhateverBufferIsGrantedTheTopUpsKeepItPlaying) {
    // 48 kHz, one float channel: 192 bytes a millisecond.
    const QAudioFormat f = Format(1, QAudioFormat::Float);
    constexpr qint64 kBytesPerMs = 192;
    for (const double grantedMs : {2.0, 3.0, 5.3, 10.3, 15.3, 20.0, 40.0, 100.0}) {
        const int interval = TopUpIntervalMs(grantedMs);
        ASSERT_GE(interval, 1) << grantedMs;
        ASSERT_LE(interval, 5) << grantedMs;
        // Every top-up late by up to nine tenths of what the buffer has beyond one interval,
        // in a pattern that also puts a late one right after an early one.
        const auto slack = static_cast<qint64>((grantedMs - interval) * 900);  // microseconds
        for (const qint64 lateUs : {qint64{0}, slack / 2, slack}) {
            CRampSource ramp;
            CPullDevice device(ramp, f);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            COutputModel output(static_cast<qint64>(grantedMs * kBytesPerMs), kBytesPerMs);
            CPushFeeder feeder(device, f.bytesPerFrame(), output.BytesFree());
            feeder.TopUp(output.BytesFree(), output);
            int dry = 0;
            qint64 now = 0;
            for (qint64 k = 1; k * interval <= 2000; ++k) {  // two seconds
                // Due every `interval` ms, every other one late; a timer never fires before
                // the one before it.
                const qint64 at = std::max(k * interval * 1000 + (k % 2 != 0 ? lateUs : 0), now);
                dry += output.Play(at - now) ? 1 : 0;
                now = at;
                feeder.TopUp(output.BytesFree(), output);
            }
            EXPECT_EQ(dry, 0) << grantedMs << " ms granted, top-ups " << interval
                              << " ms apart, late by " << lateUs << " us";
        }
    }
    // Too short to keep filled: said, not played.
    EXPECT_EQ(TopUpIntervalMs(1.9), 0);
    EXPECT_EQ(TopUpIntervalMs(0.0), 0);
}

}  // namespace
