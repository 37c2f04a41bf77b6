// The stream feed: waiting for the prefill, fading at underruns and holds, dropping to catch
// up, gliding volume; all without a step that would click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/stream_feed.h"

using vq::audio::CSampleRing;
using vq::audio::CStreamFeed;
using vq::audio::LatencyPlan;

namespace {

constexpr std::int16_t kHalfScale = 16384;  // plays as 0.5

class StreamFeedTest : public ::testing::Test {
  protected:
    void Push(std::size_t n, std::int16_t value = kHalfScale) {
        for (std::size_t i = 0; i < n; ++i) {
            ring.Push(value);
        }
    }
    // Capture and output in step: n samples in, n out, 100 at a time.
    void Stream(std::size_t n, std::int16_t value = kHalfScale) {
        for (std::size_t done = 0; done < n; done += 100) {
            Push(100, value);
            Produce(100);
        }
    }
    std::vector<float> Produce(std::size_t n) {
        std::vector<float> out(n, -9.0F);
        EXPECT_EQ(sut.Produce(out.data(), n), n);
        played.insert(played.end(), out.begin(), out.end());
        return out;
    }
    // The largest change between neighbouring samples of everything produced so far: a cut
    // of a half-scale constant would show as 0.5.
    float LargestStep() const {
        float step = 0.0F;
        for (std::size_t i = 1; i < played.size(); ++i) {
            step = std::max(step, std::abs(played[i] - played[i - 1]));
        }
        return step;
    }
    // A fade of the half-scale constant over the reserve moves by 0.5 / reserve per sample.
    float SmoothLimit() const { return 2.0F * 0.5F / static_cast<float>(sut.Plan().reserve); }

    CSampleRing ring{14};  // 16384 samples
    CStreamFeed sut{ring};
    std::vector<float> played;
};

TEST_F(StreamFeedTest, SilentUntilThePrefillIsThereThenFadesIn) {
    const std::size_t prefill = sut.Plan().prefill;
    Push(prefill - 1);
    for (float v : Produce(200)) {
        EXPECT_EQ(v, 0.0F);
    }
    EXPECT_EQ(ring.Backlog(), prefill - 1);  // waiting takes nothing from the ring
    Push(1);
    const std::vector<float> out = Produce(prefill - sut.Plan().reserve);
    EXPECT_GT(out.front(), 0.0F);
    EXPECT_LT(out.front(), 0.01F);
    EXPECT_NEAR(out.back(), 0.5F, 0.01F);
    EXPECT_LE(LargestStep(), SmoothLimit());
}

TEST_F(StreamFeedTest, UnderrunFadesOutThePlayedReserveThenSilence) {
    Push(sut.Plan().prefill);
    Produce(sut.Plan().prefill - sut.Plan().reserve);  // down to the reserve
    ASSERT_NEAR(played.back(), 0.5F, 0.01F);
    // The producer stops (Pause, no data): the reserve is played fading out.
    const std::vector<float> out = Produce(1000);
    EXPECT_EQ(sut.Counters().underruns.load(), 1U);
    EXPECT_EQ(ring.Backlog(), 0U);
    for (std::size_t i = sut.Plan().reserve; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0.0F) << i;
    }
    EXPECT_LE(LargestStep(), SmoothLimit());
    // Data again: silent until the prefill is back, then it fades in.
    Push(sut.Plan().prefill / 2);
    for (float v : Produce(100)) {
        EXPECT_EQ(v, 0.0F);
    }
    Push(sut.Plan().prefill);
    Produce(600);
    EXPECT_NEAR(played.back(), 0.5F, 0.01F);
    EXPECT_LE(LargestStep(), SmoothLimit());
}

// Small pulls (as the resampler makes) do not shorten the fade-out.
TEST_F(StreamFeedTest, UnderrunFadeSpansSmallPulls) {
    Push(sut.Plan().prefill);
    while (ring.Backlog() > sut.Plan().reserve) {
        Produce(7);
    }
    for (int i = 0; i < 100; ++i) {
        Produce(3);
    }
    EXPECT_LE(LargestStep(), SmoothLimit());
    EXPECT_EQ(played.back(), 0.0F);
}

TEST_F(StreamFeedTest, FallingBehindDropsToTheTargetWithoutAStep) {
    const LatencyPlan& plan = sut.Plan();
    Push(plan.prefill);
    Produce(300);
    // A burst that puts the backlog far beyond the high-water mark (a stalled output).
    Push(3 * plan.highWater);
    Produce(plan.reserve);
    EXPECT_EQ(ring.Backlog(), plan.target);
    EXPECT_GT(sut.Counters().dropped.load(), 0U);
    Produce(500);
    EXPECT_LE(LargestStep(), SmoothLimit());
    EXPECT_NEAR(played.back(), 0.5F, 0.01F);
}

// The cut is a full-length cross-fade even when the output asks for a few samples at a time:
// the old stream at +0.5 glides into the newer one at -0.5.
TEST_F(StreamFeedTest, CatchUpCrossFadeSpansSmallPulls) {
    const LatencyPlan& plan = sut.Plan();
    Push(plan.prefill);
    Produce(300);
    Push(3 * plan.highWater, -kHalfScale);
    for (int k = 0; k < 100; ++k) {
        Produce(7);
    }
    EXPECT_GT(sut.Counters().dropped.load(), 0U);
    EXPECT_NEAR(played.back(), -0.5F, 0.01F);
    EXPECT_LE(LargestStep(), 1.05F / static_cast<float>(plan.reserve));
}

// An output stalled so long that capture lapped the whole ring still resumes at the newest
// samples, with the lost ones counted.
TEST_F(StreamFeedTest, ProducerLappingTheRingResumesAtTheNewest) {
    Push(sut.Plan().prefill);
    Produce(100);
    Push(3 * ring.Capacity(), -kHalfScale);
    Produce(sut.Plan().reserve);
    EXPECT_GT(ring.Overruns(), 0U);
    EXPECT_EQ(ring.Backlog(), sut.Plan().target);
    Produce(400);
    EXPECT_NEAR(played.back(), -0.5F, 0.01F);
}

TEST_F(StreamFeedTest, HoldFadesOutAndStaysSilentUntilResumed) {
    Push(sut.Plan().prefill);
    Stream(1000);
    sut.FadeOutAndHold();
    Stream(sut.Plan().reserve + 10);
    EXPECT_TRUE(sut.HeldSilent());
    EXPECT_EQ(played.back(), 0.0F);
    for (float v : Produce(500)) {
        EXPECT_EQ(v, 0.0F);
    }
    sut.Resume();
    Stream(1000);
    EXPECT_FALSE(sut.HeldSilent());
    EXPECT_NEAR(played.back(), 0.5F, 0.01F);
    EXPECT_LE(LargestStep(), SmoothLimit());
}

// Another trace: what is queued of the old one fades out and is dropped, the new one fades in.
TEST_F(StreamFeedTest, RestartSwitchesSourcesWithoutAStep) {
    Push(sut.Plan().prefill);
    Stream(1000);
    sut.Restart();
    Stream(sut.Plan().reserve + 100, -kHalfScale);
    EXPECT_LE(ring.Backlog(), 100U);  // the old queue was dropped, only the newest wait
    Stream(2000, -kHalfScale);
    EXPECT_NEAR(played.back(), -0.5F, 0.01F);
    EXPECT_LE(LargestStep(), SmoothLimit());
}

TEST_F(StreamFeedTest, VolumeAndMuteGlide) {
    Push(sut.Plan().prefill);
    Stream(1000);
    sut.SetGain(0.0F);  // mute
    Stream(1500);
    EXPECT_LT(std::abs(played.back()), 0.001F);
    sut.SetGain(2.0F);  // +6 dB: half scale becomes full scale
    Stream(1500);
    EXPECT_NEAR(played.back(), 1.0F, 0.01F);
    EXPECT_LE(LargestStep(), SmoothLimit());
}

TEST(StreamFeedPlanTest, AbsurdPlansAreMadeWorkable) {
    CSampleRing ring(10);
    CStreamFeed sut(ring, LatencyPlan{0, 0, 0, 0});
    EXPECT_GE(sut.Plan().reserve, 1U);
    EXPECT_GT(sut.Plan().prefill, sut.Plan().reserve);
    EXPECT_GE(sut.Plan().highWater, sut.Plan().target + 2 * sut.Plan().reserve);
    std::vector<float> out(100);
    for (int i = 0; i < 50; ++i) {
        ring.Push(1000);
    }
    EXPECT_EQ(sut.Produce(out.data(), out.size()), out.size());
}

}  // namespace
