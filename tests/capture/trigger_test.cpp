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
    // 100 samples per point, 400 columns, step 1: a sweep of 40000 samples.
    EXPECT_EQ(FitTriggerDelay(-1333, 100, 400, 1), -1333);
    EXPECT_EQ(FitTriggerDelay(-1334, 100, 400, 1), -1332);
    EXPECT_EQ(FitTriggerDelay(-2000, 100, 400, 1), -1332);
    // 1 ms/DIV on 600 pixels: 300 samples (10 ms) per sweep at 2 pixels per sample.
    EXPECT_EQ(FitTriggerDelay(-9, 1, 600, 2), -9);
    EXPECT_EQ(FitTriggerDelay(-10, 1, 600, 2), -9);
    EXPECT_EQ(FitTriggerDelay(5000, 100, 400, 1), 5000);  // hold-offs never change
    EXPECT_EQ(FitTriggerDelay(0, 100, 0, 1), 0);
    // Absurd values wrap without undefined behaviour.
    EXPECT_EQ(FitTriggerDelay(INT32_MIN, 100, 400, 1), INT32_MIN);
}

}  // namespace
}  // namespace vq::capture
