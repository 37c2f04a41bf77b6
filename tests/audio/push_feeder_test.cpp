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

}  // namespace
