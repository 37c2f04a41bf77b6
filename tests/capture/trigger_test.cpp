// The trigger's arithmetic on the displayed signal, wrapping explicitly in 32 bits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "capture/trigger.h"

namespace vq::capture {
namespace {

TEST(TriggerArithmetic, LevelAndMarkerInSigned32Bits) {
    EXPECT_EQ(TriggerLevelToRaw(1, 50, 400, 100), 200);
    EXPECT_EQ(TriggerLevelToRaw(-1, 50, -400, 100), 200);
    EXPECT_EQ(TriggerLevelToRaw(1, -7, 400, 100), -28);  // truncates toward zero
    // The product wraps in 32 bits, then divides.
    EXPECT_EQ(TriggerLevelToRaw(1, 100000, 100000, 1),
              static_cast<std::int32_t>(static_cast<std::uint32_t>(100000) * 100000u));
    EXPECT_EQ(TriggerLevelToRaw(1, 50, 400, 0), 20000);  // a zero scale counts as 1
    EXPECT_EQ(TriggerLevelToRaw(1, INT32_MIN, 1, -1), INT32_MIN);
    EXPECT_EQ(TriggerMarkerLevel(50, 100), 50);
    EXPECT_EQ(TriggerMarkerLevel(-150, 1000), -15);
    EXPECT_FALSE(TriggerEdgeFires(static_cast<Slope>(2), 0, -1,
                                  1));  // an unknown slope never fires
}

TEST(TriggerDelayFit, LongestPreTriggerThatFitsTheSweep) {
    // A sweep of 40000 samples (1333.3 ms).
    EXPECT_EQ(FitTriggerDelayToSamples(-1333, 40000), -1333);
    EXPECT_EQ(FitTriggerDelayToSamples(-1334, 40000), -1332);
    EXPECT_EQ(FitTriggerDelayToSamples(-2000, 40000), -1332);
    // 1 ms/DIV: 300 samples (10 ms) per sweep, at any width.
    EXPECT_EQ(FitTriggerDelayToSamples(-9, 300), -9);
    EXPECT_EQ(FitTriggerDelayToSamples(-10, 300), -9);
    // 7 ms/DIV: 2100 samples (70 ms), whatever decimation the width gives.
    EXPECT_EQ(FitTriggerDelayToSamples(-69, 2100), -69);
    EXPECT_EQ(FitTriggerDelayToSamples(-70, 2100), -69);
    EXPECT_EQ(FitTriggerDelayToSamples(5000, 40000), 5000);  // hold-offs never change
    EXPECT_EQ(FitTriggerDelayToSamples(0, 0), 0);
    // Absurd values wrap without undefined behaviour.
    EXPECT_EQ(FitTriggerDelayToSamples(INT32_MIN, 40000), INT32_MIN);
}

}  // namespace
}  // namespace vq::capture
