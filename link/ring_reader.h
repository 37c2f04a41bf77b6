#pragma once
// One reader of the receive ring with a read position of its own. The link functions
// (LinkNextPacket, LinkCheckForData, LinkResetReadPosition) work on the default reader; the
// packet pump and any other consumer of the stream hold readers of their own.
#include <cstdint>

#include "link/packet_source.h"

namespace vq::link {

struct RingPosition {
    std::uint32_t wrap = 0;         // laps of the writer the reader has followed
    std::uint32_t index = 0;        // ring word at which the next packet starts
    std::uint32_t packetsRead = 0;  // compared with the header's count modulo 2^32
};

class CRingReader final : public IPacketSource {
  public:
    // Starts where the default reader stands: a consumer made right after the attach reads
    // from the attach on, like the link functions do.
    CRingReader();
    // The default reader itself starts at the ring's start.
    struct AtStartTag {};
    explicit CRingReader(AtStartTag /*unused*/) {}

    LinkResult ResetReadPosition() override;
    LinkResult CheckForData(std::int32_t* level, std::uint32_t* newPackets) override;
    const PacketHeader* NextPacket() override;

    RingPosition Position() const { return m_position; }
    // Places the reader anywhere (tests, fuzzing); every operation checks the position first.
    void SetPosition(const RingPosition& position) { m_position = position; }
    // Overruns seen by CheckForData since construction.
    std::uint64_t Overruns() const { return m_overruns; }

  private:
    // After the link was opened again (a new ring) the reader moves to where that open put the
    // default reader.
    void FollowReopen();

    RingPosition m_position;
    std::uint32_t m_opening = 0;
    std::uint64_t m_overruns = 0;
};

// The reader behind the link functions.
CRingReader& DefaultRingReader();

}  // namespace vq::link
