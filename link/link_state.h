#pragma once
// The process-wide link state. Readable by tests and by a publisher embedded in this process.
#include <array>
#include <cstdint>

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
    std::uint32_t readerWrap = 0;
    std::uint32_t readerIndex = 0;
    std::uint32_t packetsRead = 0;
};

LinkState& GetLinkState();

// Base address of an area while the link is open (null otherwise).
inline std::uint8_t* LinkAreaData(LinkArea area) {
    return GetLinkState().areas[area].Data();
}

}  // namespace vq::link
