// When `wait` counts a sweep as ended, from the looks before and after a batch of packets.
#include <gtest/gtest.h>

#include "remote/sweep_watch.h"

using namespace vq::remote;

namespace {

// Fills the figures that a look in the cases below shares; the mode flags are left as
// SweepObservation sets them up. A sweep is 6000 samples, so two looks whose history differs by
// 6000 or more span a whole sweep.
SweepObservation Sweeping(std::uint32_t x, std::uint64_t history) {
    SweepObservation o;
    o.x = x;
    o.history = history;
    // Packets run ahead of history, so the two counts can't be mistaken for each other: history
    // 1000 to 1100 gives packets 1500 to 1650.
    o.packets = history * 3 / 2;
    o.sweepSamples = 6000;
    o.samplesLeft = 10;
    return o;
}

struct WatchCase {
    const char* name;
    SweepObservation before;
    SweepObservation after;
    SweepEvent expected;
};

// Takes its observation by value, so the change lands on a copy. The plain function pointer
// accepts only lambdas without captures.
SweepObservation With(SweepObservation o, void (*change)(SweepObservation&)) {
    change(o);
    return o;
}

// Some rows differ only in how far history moves: scrolling by 1000 samples gives None, by 6000
// gives SweepEnded. In whole_sweep_within_one_batch the column goes forward from 100 to 120, so
// only the 6200 new samples reveal the sweep.
const WatchCase kCases[] = {
    {"column_advances", Sweeping(100, 1000), Sweeping(150, 1100), SweepEvent::None},
    {"column_wraps", Sweeping(590, 5000), Sweeping(3, 5100), SweepEvent::SweepEnded},
    {"whole_sweep_within_one_batch", Sweeping(100, 1000), Sweeping(120, 7200),
     SweepEvent::SweepEnded},
    {"normal_trigger_waiting_counts_no_samples",
     With(Sweeping(0, 1000), [](SweepObservation& o) { o.normalTrigger = true; }),
     With(Sweeping(0, 9000), [](SweepObservation& o) { o.normalTrigger = true; }),
     SweepEvent::None},
    {"normal_trigger_sweep_wraps",
     With(Sweeping(598, 1000), [](SweepObservation& o) { o.normalTrigger = true; }),
     With(Sweeping(0, 1200), [](SweepObservation& o) { o.normalTrigger = true; }),
     SweepEvent::SweepEnded},
    {"scroll_column_stays_right",
     With(Sweeping(599, 1000), [](SweepObservation& o) { o.scrolling = true; }),
     With(Sweeping(599, 2000), [](SweepObservation& o) { o.scrolling = true; }), SweepEvent::None},
    {"scroll_a_screenful",
     With(Sweeping(599, 1000), [](SweepObservation& o) { o.scrolling = true; }),
     With(Sweeping(599, 7000), [](SweepObservation& o) { o.scrolling = true; }),
     SweepEvent::SweepEnded},
    {"single_shot_pauses", Sweeping(590, 5000),
     With(Sweeping(0, 5010),
          [](SweepObservation& o) {
              // The column also falls from 590 to 0 here, which alone would read as a wrap; the
              // expected Paused shows that pausing comes first.
              o.paused = true;
              o.singleShot = true;
          }),
     SweepEvent::Paused},
    {"stays_paused", With(Sweeping(0, 5000), [](SweepObservation& o) { o.paused = true; }),
     With(Sweeping(0, 5000), [](SweepObservation& o) { o.paused = true; }), SweepEvent::None},
    {"full_history_counts_packets",
     With(Sweeping(10, 9000000),
          [](SweepObservation& o) {
              // Both looks hold the same 9000000 samples of history, so progress has to come from
              // packets: 7000 - 100 = 6900, more than the 6000 of a sweep.
              o.historyFull = true;
              o.packets = 100;
          }),
     With(Sweeping(20, 9000000),
          [](SweepObservation& o) {
              o.historyFull = true;
              o.packets = 7000;
          }),
     SweepEvent::SweepEnded},
    {"spectrum_computed",
     With(Sweeping(0, 1000),
          [](SweepObservation& o) {
              o.frequencyMode = true;
              o.samplesLeft = 3;
              o.sweepSamples = 60000;
          }),
     With(Sweeping(0, 1100),
          [](SweepObservation& o) {
              o.frequencyMode = true;
              // The countdown jumps up from 3 to 59900, which marks a new spectrum although only
              // 100 samples arrived. The next case falls from 500 to 400 and expects None.
              o.samplesLeft = 59900;
              o.sweepSamples = 60000;
          }),
     SweepEvent::SweepEnded},
    {"spectrum_counting_down",
     With(Sweeping(0, 1000),
          [](SweepObservation& o) {
              o.frequencyMode = true;
              o.samplesLeft = 500;
          }),
     With(Sweeping(0, 1100),
          [](SweepObservation& o) {
              o.frequencyMode = true;
              o.samplesLeft = 400;
          }),
     SweepEvent::None},
    {"mode_switched_meanwhile", Sweeping(500, 1000),
     With(Sweeping(0, 1100), [](SweepObservation& o) { o.frequencyMode = true; }),
     SweepEvent::None},
};

class SweepWatchTest : public ::testing::TestWithParam<WatchCase> {};

TEST_P(SweepWatchTest, Decides) {
    EXPECT_EQ(CompareObservations(GetParam().before, GetParam().after), GetParam().expected);
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores, so a new
// case name must follow that too.
INSTANTIATE_TEST_SUITE_P(Cases, SweepWatchTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
