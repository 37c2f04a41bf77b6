#pragma once
// The simulated acquisition application's engine: publishes the channel and group records,
// streams the sample groups into the receive ring, and consumes the transmit queue.
//
// Everything runs on the caller's thread, one batch at a time: the queue is serviced at the
// start of a batch, so a sampling change always falls between two packets and every
// GroupPacket carries exactly the group list that was published when it was written.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sim/channel_map.h"
#include "sim/signal_generator.h"

namespace vq::sim {

namespace replay {
class CReplaySource;
}
class CLiveSamples;

// Base addresses of the published areas (the ReceiveBuffer, TransmitBuffer and ConfigBuffer
// of the link, mapped read-write, or plain buffers of those sizes in benchmarks).
struct SimAreas {
    std::uint8_t* receive = nullptr;
    std::uint8_t* transmit = nullptr;
    std::uint8_t* config = nullptr;
};

struct SimOptions {
    std::uint64_t seed = 1;
    bool chaos = false;
    // Front-end channels 1..fastChannels start in group 5 (0: the start-up map alone).
    std::uint32_t fastChannels = 0;
    std::shared_ptr<const WavData> replay;
    // A recording that replaces the signals of the channels it fills (sim/replay/).
    std::shared_ptr<replay::CReplaySource> recording;
    // A live network stream that replaces the signals of the channels it fills (zmq_source.h).
    std::shared_ptr<CLiveSamples> live;
    // A reserved queue packet whose mark is still 0 after this long belongs to a sender that
    // died; the queue skips it instead of stalling for ever.
    std::chrono::milliseconds staleTimeout{500};
};

struct SimStats {
    std::uint64_t packets = 0;       // every packet put into the ring
    std::uint64_t groupPackets = 0;  // GroupPackets among them
    std::uint64_t requests = 0;      // sampling requests applied
    std::uint64_t rejected = 0;      // well-formed sampling requests that could not be applied
    std::uint64_t skipped = 0;       // queue packets that were not requests, malformed or stale
    std::uint64_t chaosMoves = 0;
};

class CSimEngine {
  public:
    static constexpr std::uint32_t kHeartbeatTicks = 300;  // 10 ms
    static constexpr std::uint32_t kMaxQueuePacketsPerPass = 1024;

    // `signal` wakes the readers after a batch (LinkSignalData when published).
    CSimEngine(const SimAreas& areas, const SimOptions& options, std::function<void()> signal);

    // Writes every channel and group record.
    void PublishConfig();

    // Services the transmit queue, then writes every packet with a time stamp below `endTick`
    // and signals once if anything was written.
    void RunUntil(std::uint64_t endTick);

    // Takes every complete packet from the transmit queue.
    void ServiceTransmitQueue();

    // Applies a sampling change as if requested through the queue (false when refused).
    bool ApplySampling(std::uint32_t channel, std::uint32_t filter, std::uint32_t group);

    // Places the writer at a ring position (tests of the wrap; the ring's contents stay).
    void SetRingPosition(std::uint32_t wrap, std::uint32_t index);

    std::uint64_t Now() const { return m_now; }
    const SimStats& Stats() const { return m_stats; }
    const CSignalGenerator& Generator() const { return m_generator; }
    const std::vector<std::uint32_t>& GroupList(std::uint32_t group) const {
        return m_groups.at(group);
    }
    std::uint32_t ChannelGroup(std::uint32_t channel) const { return m_channels.at(channel).group; }

  private:
    struct ChannelState {
        bool exists = false;
        std::uint32_t samplingFlags = 0;
        std::uint32_t group = 0;
        std::uint32_t filter = 0;
    };

    std::uint8_t* Record(std::uint32_t channel) const;
    std::uint8_t* GroupRecord(std::uint32_t group) const;
    void PublishGroupList(std::uint32_t group);

    // Ring writing: reserve room for a packet at the head, fill it, then commit.
    std::uint32_t* BeginPacket();
    void CommitPacket(std::uint32_t words, std::uint32_t timeStamp);
    void WriteGroupPacket(std::uint32_t group, std::uint64_t tick);
    template <class Source>
    void WriteReplayGroupPacket(Source& rec, std::uint32_t group, std::uint64_t tick);
    void RunTicks(std::uint64_t endTick);
    void WriteHeartbeat(std::uint64_t tick);
    void WriteChannelReport(std::uint32_t channel);

    void HandleQueuedPacket(const std::uint32_t* words);
    void ChaosMove();

    SimAreas m_areas;
    SimOptions m_options;
    std::function<void()> m_signal;
    CSignalGenerator m_generator;

    std::array<ChannelState, 161> m_channels{};          // index = channel number
    std::array<std::vector<std::uint32_t>, 9> m_groups;  // index = group number, ascending
    // A replay's group lists split into the channels the recording fills and the others, as
    // (position in the list, channel); remade when the list changes.
    struct ReplayList {
        bool stale = true;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> filled;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> simulated;
    };
    std::array<ReplayList, 9> m_replayLists;

    std::uint64_t m_now = 0;  // tick of the next packets
    std::uint32_t m_headIndex = 0;
    std::uint32_t m_headWrap = 0;
    std::uint32_t m_received = 0;

    // The queue packet seen incomplete at the tail, and since when.
    bool m_waitingOnIncomplete = false;
    std::uint32_t m_incompleteTail = 0;
    std::chrono::steady_clock::time_point m_incompleteSince;

    std::uint64_t m_chaosState;
    std::uint64_t m_nextChaosTick = 0;

    SimStats m_stats;
};

}  // namespace vq::sim
