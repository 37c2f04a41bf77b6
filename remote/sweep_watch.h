#pragma once
// What `wait` looks for, decided from two looks at the capture state: one before the view
// handles a batch of packets and one after. Plain numbers, so that it is tested without a
// window.
#include <cstdint>

namespace vq::remote {

struct SweepObservation {
    bool frequencyMode = false;
    bool scrolling = false;
    bool paused = false;
    bool singleShot = false;
    bool normalTrigger = false;  // NORMAL: nothing is drawn until the trigger fires
    std::uint32_t x = 0;         // the column being drawn
    std::uint32_t samplesLeft = 0;
    std::uint64_t history = 0;       // samples in trace 1's history
    bool historyFull = false;        // the history keeps its length from here on
    std::uint64_t packets = 0;       // packets taken from the ring so far
    std::uint64_t sweepSamples = 0;  // samples of one sweep (frequency mode: of one spectrum)
};

enum class SweepEvent { None, SweepEnded, Paused };

SweepEvent CompareObservations(const SweepObservation& before, const SweepObservation& after);

}  // namespace vq::remote
