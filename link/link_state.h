#pragma once
// The process-wide link state. Readable by tests and by a publisher embedded in this process.
#include <array>
#include <cstdint>

#include "link/ring_reader.h"
#include "platform/shared_area.h"
#include "platform/signal_event.h"

namespace vq::link {

enum LinkArea : int {
    kAreaReceive,
    kAreaTransmit,
    kAreaAuxTransmit,
    kAreaConfig,
    kAreaPcStatus,
    kAreaSpike,
    kAreaCount,
};

struct LinkState {
    std::array<platform::CSharedArea, kAreaCount> areas;
    platform::CSignalEvent event;
    bool open = false;
    bool publishing = false;
    // Each successful open counts here, with the ring's head at that moment: readers made
    // before it move there (the ring behind their old position is gone). Readers keep their
    // own positions; none lives here.
    std::uint32_t openings = 0;
    RingPosition attachHead;
};

LinkState& GetLinkState();

// Base address of an area while the link is open (null otherwise).
inline std::uint8_t* LinkAreaData(LinkArea area) {
    return GetLinkState().areas[area].Data();
}

}  // namespace vq::link
