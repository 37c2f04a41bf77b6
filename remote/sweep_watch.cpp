#include "remote/sweep_watch.h"

namespace vq::remote {

SweepEvent CompareObservations(const SweepObservation& before, const SweepObservation& after) {
    if (after.paused) {
        return before.paused ? SweepEvent::None : SweepEvent::Paused;
    }
    if (after.frequencyMode != before.frequencyMode || after.scrolling != before.scrolling) {
        return SweepEvent::None;  // a new kind of display: its first sweep has just begun
    }
    // Samples that arrived in between. With full histories the length stays put; the packets
    // taken (of all groups) then bound them from above.
    std::uint64_t arrived = after.history >= before.history ? after.history - before.history : 0;
    if (after.historyFull && before.historyFull && after.packets >= before.packets) {
        arrived = after.packets - before.packets;
    }
    const bool sweepOfSamples = after.sweepSamples > 0 && arrived >= after.sweepSamples;
    if (after.frequencyMode) {
        // The countdown to the next spectrum starts again once one is computed.
        return after.samplesLeft > before.samplesLeft || sweepOfSamples ? SweepEvent::SweepEnded
                                                                        : SweepEvent::None;
    }
    if (!after.scrolling && after.x < before.x) {
        return SweepEvent::SweepEnded;  // the drawing column went back to the left edge
    }
    // Several sweeps within one batch can leave the column further right than before. A
    // NORMAL trigger draws only after its edge, so arriving samples say nothing there.
    if (!after.normalTrigger && sweepOfSamples) {
        return SweepEvent::SweepEnded;
    }
    return SweepEvent::None;
}

}  // namespace vq::remote
