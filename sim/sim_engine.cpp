#include "sim/sim_engine.h"

#include <algorithm>
#include <cstring>

#include "link/link_layout.h"
#include "platform/shared_word.h"
#include "sim/live_samples.h"
#include "sim/replay/replay_source.h"

namespace vq::sim {

namespace {

using platform::LoadAcquire;
using platform::StoreRelease;
using platform::WordAt;
using platform::WriteWord;

// Our packets: ChannelInfo reports (2 + 199 words) and GroupPackets of at most 144 channels.
constexpr std::uint32_t kReportWords = 2u + link::kChanInfoDlen;
// Two 16-bit samples share a word and an odd last one still takes a whole word: 144 channels need
// (144 + 1) / 2 = 72 words, plus 2 for time stamp and header, so 74.
constexpr std::uint32_t kMaxGroupPacketWords = 2u + (link::kGroupListCapacity + 1) / 2;
constexpr std::uint32_t kMaxOwnPacketWords = std::max(kReportWords, kMaxGroupPacketWords);
// So a packet that starts at the highest start index never runs past the ring's end.
static_assert(link::kRingLastStart + kMaxOwnPacketWords <= link::kRingWords);
// Likewise in the transmit queue, for any dlen a sender may write.
static_assert(link::kTxLastStart + link::kMaxPacketWords <= link::kTxLength);

constexpr std::uint32_t kReceivingProcessor = 1;
// Length in words after the two leading words (8 bytes) of a group record, the way dlen counts in
// a packet.
constexpr std::size_t kGroupHeaderDlen = (link::kGroupRecordSize - 8) / 4;
// Fields of our own records that clients do not read, filled as an instrument would.
constexpr std::size_t kChanProcOffset = 12;
constexpr std::size_t kChanBankOffset = 16;
constexpr std::size_t kChanTermOffset = 20;
constexpr std::size_t kGroupProcOffset = 8;
constexpr std::size_t kGroupNumberOffset = 12;
constexpr std::size_t kGroupLabelOffset = 16;
constexpr std::size_t kGroupPeriodOffset = 32;
constexpr std::uint32_t kTermsPerBank = 32;

// Word indices of a sampling request.
constexpr std::size_t kReqChannelWord = link::kChanNumberOffset / 4;
constexpr std::size_t kReqFilterWord = link::kChanFilterOffset / 4;
constexpr std::size_t kReqGroupWord = link::kChanGroupOffset / 4;

// Chaos delays are the minimum plus a hash modulo the spread, so at least 2 s and just under 5 s.
constexpr std::uint32_t kChaosMinTicks = 2 * kTicksPerSecond;
constexpr std::uint32_t kChaosSpreadTicks = 3 * kTicksPerSecond;

// Packs chid into bits 0-15, type into bits 16-23 and dlen into bits 24-31. A packet of group 5
// with 3 data words has chid 0 and gives 0x03050000.
std::uint32_t HeaderWord(std::uint16_t chid, std::uint8_t type, std::uint8_t dlen) {
    return static_cast<std::uint32_t>(chid) | (static_cast<std::uint32_t>(type) << 16) |
           (static_cast<std::uint32_t>(dlen) << 24);
}

// memcpy lets the offset be unaligned. These are plain stores that order nothing for a concurrent
// reader; words that change while readers look on go through WriteWord or StoreRelease instead.
void PutU32(std::uint8_t* base, std::size_t offset, std::uint32_t v) {
    std::memcpy(base + offset, &v, sizeof v);
}
void PutI32(std::uint8_t* base, std::size_t offset, std::int32_t v) {
    std::memcpy(base + offset, &v, sizeof v);
}
void PutI16(std::uint8_t* base, std::size_t offset, std::int16_t v) {
    std::memcpy(base + offset, &v, sizeof v);
}

}  // namespace

CSimEngine::CSimEngine(const SimAreas& areas, const SimOptions& options,
                       std::function<void()> signal)
    : m_areas(areas),
      m_options(options),
      m_signal(std::move(signal)),
      m_generator(options.seed),
      m_chaosState(MixBits(options.seed ^ 0xC4A05000ull)) {
    m_generator.SetReplay(options.replay);
    for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
        const ChannelDefinition def = DefineChannel(c, options.fastChannels);
        m_channels[c] = {def.exists, def.samplingFlags, def.group, def.filter};
        if (def.group != 0) {
            m_groups[def.group].push_back(c);  // ascending, as c is
        }
    }
    m_nextChaosTick = kChaosMinTicks + MixBits(++m_chaosState) % kChaosSpreadTicks;
}

// Channel numbers start at 1 and are not checked here. Channel 0 would wrap the unsigned
// subtraction, so callers must pass 1 to kChannelCount.
std::uint8_t* CSimEngine::Record(std::uint32_t channel) const {
    return m_areas.config + link::kChannelRecordsOffset + (channel - 1) * link::kChannelRecordSize;
}

std::uint8_t* CSimEngine::GroupRecord(std::uint32_t group) const {
    return m_areas.config + link::kGroupRecordsOffset + (group - 1) * link::kGroupRecordSize;
}

void CSimEngine::PublishConfig() {
    for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
        ChannelDefinition def = DefineChannel(c, m_options.fastChannels);
        if (m_options.recording) {
            m_options.recording->Describe(c, &def);
        } else if (m_options.live) {
            m_options.live->Describe(c, &def);
        }
        std::uint8_t* r = Record(c);
        std::memset(r, 0, link::kChannelRecordSize);
        if (!def.exists) {
            continue;
        }
        PutU32(r, 4, HeaderWord(link::kConfigChannelId, 0x40, link::kChanInfoDlen));
        PutU32(r, link::kChanNumberOffset, c);
        PutU32(r, kChanProcOffset, kReceivingProcessor);
        PutU32(r, kChanBankOffset, (c - 1) / kTermsPerBank + 1);
        PutU32(r, kChanTermOffset, (c - 1) % kTermsPerBank + 1);
        PutU32(r, link::kChanCapsOffset, def.caps);
        PutU32(r, link::kChanSamplingFlagsOffset, def.samplingFlags);
        std::memcpy(r + link::kChanLabelOffset, def.label, link::kChanLabelSize);
        if (def.digMax != 0) {
            std::uint8_t* s = r + link::kChanScalingOffset;
            PutI16(s, 0, static_cast<std::int16_t>(-def.digMax));
            PutI16(s, 2, def.digMax);
            PutI32(s, 4, -def.anaMax);
            PutI32(s, 8, def.anaMax);
            PutI32(s, 12, 1);  // gain
            std::memcpy(s + 16, def.unit, std::min<std::size_t>(std::strlen(def.unit), 7));
        }
        PutU32(r, link::kChanFilterOffset, def.filter);
        PutU32(r, link::kChanGroupOffset, def.group);
    }
    for (std::uint32_t g = 1; g <= link::kGroupCount; ++g) {
        std::uint8_t* r = GroupRecord(g);
        std::memset(r, 0, link::kGroupRecordSize);
        PutU32(r, 4,
               HeaderWord(link::kConfigChannelId, link::kTypeGroupInfo,
                          static_cast<std::uint8_t>(kGroupHeaderDlen)));
        PutU32(r, kGroupProcOffset, kReceivingProcessor);
        PutU32(r, kGroupNumberOffset, g);
        std::memcpy(r + kGroupLabelOffset, kGroupLabel[g],
                    std::min<std::size_t>(std::strlen(kGroupLabel[g]), 15));
        PutU32(r, kGroupPeriodOffset, kGroupPeriod[g]);
        PublishGroupList(g);
    }
}

void CSimEngine::PublishGroupList(std::uint32_t group) {
    m_replayLists[group].stale = true;
    std::uint8_t* r = GroupRecord(group);
    const std::vector<std::uint32_t>& list = m_groups[group];
    for (std::size_t i = 0; i < list.size(); ++i) {
        WriteWord(r, link::kGroupListOffset + 4 * i, list[i]);
    }
    // The entries first, then the count that makes them visible.
    StoreRelease(WordAt(r, link::kGroupChannelCountOffset),
                 static_cast<std::uint32_t>(list.size()));
    for (std::size_t i = list.size(); i < link::kGroupListCapacity; ++i) {
        WriteWord(r, link::kGroupListOffset + 4 * i, 0);
    }
}

void CSimEngine::SetRingPosition(std::uint32_t wrap, std::uint32_t index) {
    m_headWrap = wrap;
    // Clamped because BeginPacket relies on the head never passing the last start index. The
    // received count is left as it was.
    m_headIndex = std::min(index, link::kRingLastStart);
    StoreRelease(WordAt(m_areas.receive, link::kRecvHeadIndexOffset), m_headIndex);
    StoreRelease(WordAt(m_areas.receive, link::kRecvHeadWrapOffset), m_headWrap);
}

// Reserves nothing: the head stays put until CommitPacket, so a second call before the commit
// returns the same place and would overwrite the first packet.
std::uint32_t* CSimEngine::BeginPacket() {
    // m_headIndex never exceeds the last start index, and no packet of ours is longer than
    // the slack after it (static_assert above).
    return WordAt(m_areas.receive, link::kRingOffset) + m_headIndex;
}

// `words` must be the full packet length including its two leading words, since the next packet
// starts right after it.
void CSimEngine::CommitPacket(std::uint32_t words, std::uint32_t timeStamp) {
    std::uint32_t next = m_headIndex + words;
    // A packet is never split across the ring's end. With last start index L, a 2-word packet at L
    // - 2 leaves the head at L without a wrap; at L - 1 the sum is L + 1, so the head returns to 0
    // and the wrap count rises.
    if (next > link::kRingLastStart) {
        next = 0;
        ++m_headWrap;
    }
    m_headIndex = next;
    ++m_received;  // wraps at 2^32 like the readers' count
    std::uint8_t* rx = m_areas.receive;
    // The count first: a reader that loads it (acquire) sees the whole packet, and a reader
    // that sees the new head also sees the count that goes with it, so a reader taking its
    // start position from the header never ends up with an index ahead of its count.
    StoreRelease(WordAt(rx, link::kRecvReceivedOffset), m_received);
    // Index before wrap: a reader that sees the new wrap also sees the index that goes with it.
    StoreRelease(WordAt(rx, link::kRecvHeadIndexOffset), m_headIndex);
    StoreRelease(WordAt(rx, link::kRecvHeadWrapOffset), m_headWrap);
    StoreRelease(WordAt(rx, link::kRecvLastTimeOffset), timeStamp);
    ++m_stats.packets;
}

// Writes one sample per channel of the group, in list order, two to a word with the earlier
// channel in the low half. Three channels give dlen 2 and a 4-word packet whose last high half is
// 0.
void CSimEngine::WriteGroupPacket(std::uint32_t group, std::uint64_t tick) {
    const std::vector<std::uint32_t>& list = m_groups[group];
    const auto count = static_cast<std::uint32_t>(list.size());
    const std::uint32_t dlen = (count + 1) / 2;  // two 16-bit samples per word
    const std::uint32_t words = 2 + dlen;
    std::uint32_t* p = BeginPacket();
    // The stamp keeps the low 32 bits of the tick and wraps, while the generator gets the full
    // 64-bit tick.
    const auto stamp = static_cast<std::uint32_t>(tick);
    p[0] = stamp;
    p[1] = HeaderWord(0, static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(dlen));
    for (std::uint32_t w = 0; w < dlen; ++w) {
        const std::uint32_t k = 2 * w;
        // Going through uint16_t stops sign extension: -1 becomes 0xFFFF, not 0xFFFFFFFF, which
        // would overwrite the neighbour's half of the word.
        const auto lo = static_cast<std::uint16_t>(m_generator.Sample(list[k], tick));
        const auto hi = k + 1 < count
                            ? static_cast<std::uint16_t>(m_generator.Sample(list[k + 1], tick))
                            : std::uint16_t{0};
        p[2 + w] = static_cast<std::uint32_t>(lo) | (static_cast<std::uint32_t>(hi) << 16);
    }
    CommitPacket(words, stamp);
    ++m_stats.groupPackets;
}

template <class Source>
void CSimEngine::WriteReplayGroupPacket(Source& rec, std::uint32_t group, std::uint64_t tick) {
    const std::vector<std::uint32_t>& list = m_groups[group];
    const auto count = static_cast<std::uint32_t>(list.size());
    const std::uint32_t dlen = (count + 1) / 2;
    std::uint32_t* p = BeginPacket();
    const auto stamp = static_cast<std::uint32_t>(tick);
    p[0] = stamp;
    p[1] = HeaderWord(0, static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(dlen));
    // The samples first, in one pass over the list, then packed two to a word.
    std::array<std::int16_t, link::kGroupListCapacity + 1> samples;
    ReplayList& split = m_replayLists[group];
    if (split.stale) {
        split.filled.clear();
        split.simulated.clear();
        for (std::uint32_t k = 0; k < count; ++k) {
            (rec.Fills(list[k]) ? split.filled : split.simulated).push_back({k, list[k]});
        }
        split.stale = false;
    }
    for (const auto& [k, c] : split.filled) {
        samples[k] = rec.Sample(c, group, tick);
    }
    // Unfilled channels keep their signals, in the scale their records now carry.
    const bool rescale = rec.RescalesSimulated();
    for (const auto& [k, c] : split.simulated) {
        const std::int16_t v = m_generator.Sample(c, tick);
        samples[k] = c <= kLastFrontEnd && rescale ? rec.RescaleSimulated(v) : v;
    }
    samples[count] = 0;
    for (std::uint32_t w = 0; w < dlen; ++w) {
        p[2 + w] =
            static_cast<std::uint16_t>(samples[2 * w]) |
            (static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[2 * w + 1])) << 16);
    }
    CommitPacket(2 + dlen, stamp);
    ++m_stats.groupPackets;
}

// Two words, time stamp and header with dlen 0, so readers get a time even when no group is
// sampled.
void CSimEngine::WriteHeartbeat(std::uint64_t tick) {
    std::uint32_t* p = BeginPacket();
    const auto stamp = static_cast<std::uint32_t>(tick);
    p[0] = stamp;
    p[1] = HeaderWord(link::kConfigChannelId, link::kTypeHeartbeat, 0);
    CommitPacket(2, stamp);
}

// Sends a copy of the published record, so the record must be up to date before the call. The
// stamp is m_now, the tick whose samples have yet to be written when the queue or a chaos move
// causes the report.
void CSimEngine::WriteChannelReport(std::uint32_t channel) {
    std::uint32_t* p = BeginPacket();
    std::memcpy(p, Record(channel), link::kChannelRecordSize);
    const auto stamp = static_cast<std::uint32_t>(m_now);
    // Set after the copy, because the record's own first two words land here and carry another
    // packet type.
    p[0] = stamp;
    p[1] = HeaderWord(link::kConfigChannelId, link::kTypeChannelReport, link::kChanInfoDlen);
    CommitPacket(kReportWords, stamp);
}

// Moves a channel to another group, or out of sampling with group 0, and sets its filter. Every
// check comes before the first change, so a refusal leaves all state as it was. If the group stays
// the same the lists are left alone, but the record is still rewritten and a report sent.
bool CSimEngine::ApplySampling(std::uint32_t channel, std::uint32_t filter, std::uint32_t group) {
    if (channel < 1 || channel > link::kChannelCount) {
        return false;
    }
    ChannelState& st = m_channels[channel];
    if (!st.exists || (st.samplingFlags & link::kSamplingChangeable) == 0 ||
        group > kLastSampledGroup || filter >= kFilterCount) {
        return false;
    }
    const std::uint32_t old = st.group;
    if (old != group) {
        // Tested before the channel leaves its old group, so a full target cannot leave it without
        // one.
        if (group != 0 && m_groups[group].size() >= link::kGroupListCapacity) {
            return false;
        }
        // Removal is published before the insertion, so for a moment the channel is in no
        // published list instead of two.
        if (old != 0) {
            auto& from = m_groups[old];
            from.erase(std::remove(from.begin(), from.end(), channel), from.end());
            PublishGroupList(old);
        }
        if (group != 0) {
            auto& to = m_groups[group];
            // Inserting at the lower bound keeps the list ascending: 7 goes into {3, 5, 9} between
            // 5 and 9.
            to.insert(std::lower_bound(to.begin(), to.end(), channel), channel);
            PublishGroupList(group);
        }
    }
    st.group = group;
    st.filter = filter;
    // The record changes only once the group lists show the move.
    std::uint8_t* r = Record(channel);
    // Filter before group: a reader that loads the new group with acquire also sees the filter
    // that goes with it.
    StoreRelease(WordAt(r, link::kChanFilterOffset), filter);
    StoreRelease(WordAt(r, link::kChanGroupOffset), group);
    WriteChannelReport(channel);
    return true;
}

// Handles one complete packet and counts it as skipped, applied or rejected; the caller frees its
// slots in each case. Relaxed loads are enough because the caller has already loaded the
// completion mark with acquire.
void CSimEngine::HandleQueuedPacket(const std::uint32_t* words) {
    const std::uint32_t header = platform::LoadRelaxed(words + 1);
    const auto chid = static_cast<std::uint16_t>(header & 0xFFFF);
    const auto type = static_cast<std::uint8_t>((header >> 16) & 0xFF);
    const auto dlen = static_cast<std::uint8_t>(header >> 24);
    // The exact length is required too, so that the request words read below belong to this packet
    // and not to the next one.
    if (chid != link::kConfigChannelId || type != link::kTypeSamplingRequest ||
        dlen != link::kChanInfoDlen) {
        ++m_stats.skipped;
        return;
    }
    const std::uint32_t channel = platform::LoadRelaxed(words + kReqChannelWord);
    const std::uint32_t filter = platform::LoadRelaxed(words + kReqFilterWord);
    const std::uint32_t group = platform::LoadRelaxed(words + kReqGroupWord);
    if (ApplySampling(channel, filter, group)) {
        ++m_stats.requests;
    } else {
        ++m_stats.rejected;
    }
}

void CSimEngine::ServiceTransmitQueue() {
    std::uint8_t* tx = m_areas.transmit;
    if (tx == nullptr) {
        return;
    }
    std::uint32_t* slots = WordAt(tx, link::kTxSlotsOffset);
    std::uint32_t* tailWord = WordAt(tx, link::kTxTailOffset);
    // The limit keeps a steady sender from holding up the sample stream; what is left waits for
    // the next pass.
    for (std::uint32_t budget = 0; budget < kMaxQueuePacketsPerPass; ++budget) {
        // The queue header is written by other processes too: trust no index from it.
        std::uint32_t tail = LoadAcquire(tailWord);
        const std::uint32_t head = LoadAcquire(WordAt(tx, link::kTxHeadOffset));
        const bool headValid = head <= link::kTxLastStart;
        // A tail out of range gives no packet to read, so the queue restarts at the head, or at 0
        // if the head is out of range as well. The loop then reads both indices afresh.
        if (tail > link::kTxLastStart) {
            StoreRelease(tailWord, headValid ? head : 0);
            ++m_stats.skipped;
            continue;
        }
        if (tail == head) {
            // Forgetting the wait here gives a later packet at the same index its full timeout.
            m_waitingOnIncomplete = false;
            return;
        }
        // The completion mark is written last with an atomic exchange: once it is non-zero,
        // the sender's other words are in place.
        if (LoadAcquire(slots + tail) == 0) {
            const auto now = std::chrono::steady_clock::now();
            // The clock starts when this tail is first seen incomplete, so dropping it takes at
            // least two passes. It is wall time, independent of ticks: with 500 ms, a pass 300 ms
            // later still waits and one at 500 ms drops the packet.
            if (!m_waitingOnIncomplete || m_incompleteTail != tail) {
                m_waitingOnIncomplete = true;
                m_incompleteTail = tail;
                m_incompleteSince = now;
                return;
            }
            if (now - m_incompleteSince < m_options.staleTimeout) {
                return;
            }
            // A sender died between reserving and completing. Its length cannot be trusted,
            // so drop everything reserved up to the head and start again there.
            m_waitingOnIncomplete = false;
            // With an unusable head, everything from the tail to the end of the slots is cleared
            // and the queue restarts at 0.
            const std::uint32_t end = headValid ? head : link::kTxLength;
            if (end >= tail) {
                std::fill(slots + tail, slots + end, 0u);
            } else {
                // The head lies behind the tail, so the reserved stretch wraps: clear up to the
                // end of the slots, then from the start up to the head.
                std::fill(slots + tail, slots + link::kTxLength, 0u);
                std::fill(slots, slots + end, 0u);
            }
            StoreRelease(tailWord, headValid ? head : 0);
            // Counts one skip for the whole stretch, however many packets it held.
            ++m_stats.skipped;
            return;
        }
        m_waitingOnIncomplete = false;
        // tail <= last start index and a packet is at most 257 words: inside the slots.
        const std::uint32_t words = 2u + (platform::LoadRelaxed(slots + tail + 1) >> 24);
        HandleQueuedPacket(slots + tail);
        // The body is cleared before the mark, so whoever loads the cleared mark with acquire also
        // sees an empty body.
        std::fill(slots + tail + 1, slots + tail + words, 0u);
        StoreRelease(slots + tail, 0);
        std::uint32_t next = tail + words;
        // Same rule as in the receive ring: a packet starts at or below the last start index and
        // is never split.
        if (next > link::kTxLastStart) {
            next = 0;
        }
        // Cleared before the tail moves on, so a sender never finds a stale mark in its words.
        StoreRelease(tailWord, next);
    }
}

// Moves one randomly chosen changeable channel from the fast group to a lower-numbered one, with
// that group's default filter. Nothing here moves it back, so without requests the fast group
// gradually shrinks.
void CSimEngine::ChaosMove() {
    // Scheduled before anything can fail, so an attempt without candidates or a refused move also
    // waits for the next delay.
    m_nextChaosTick = m_now + kChaosMinTicks + MixBits(++m_chaosState) % kChaosSpreadTicks;
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t c : m_groups[kFastGroup]) {
        if ((m_channels[c].samplingFlags & link::kSamplingChangeable) != 0) {
            candidates.push_back(c);
        }
    }
    // Returning here also keeps the modulo below from dividing by zero.
    if (candidates.empty()) {
        return;
    }
    const std::uint32_t channel = candidates[MixBits(++m_chaosState) % candidates.size()];
    // Yields 1 to kFastGroup - 1, never 0, so the channel stays sampled.
    const auto group = static_cast<std::uint32_t>(1 + MixBits(++m_chaosState) % (kFastGroup - 1));
    if (ApplySampling(channel, kGroupDefaultFilter[group], group)) {
        ++m_stats.chaosMoves;
    }
}

void CSimEngine::RunUntil(std::uint64_t endTick) {
    ServiceTransmitQueue();
    const std::uint64_t before = m_stats.packets;
    if (m_options.live) {
        // A live stream: the caller asks only for ticks that have arrived.
        while (m_now < endTick) {
            RunTicks(std::min<std::uint64_t>(endTick, m_now + CLiveSamples::kMaxStepTicks));
        }
    } else if (m_options.recording) {
        // The recording is read ahead in steps it can hold.
        while (m_now < endTick) {
            const std::uint64_t step =
                std::min<std::uint64_t>(endTick, m_now + replay::CReplaySource::kMaxStepTicks);
            m_options.recording->Prepare(step);
            RunTicks(step);
        }
    } else {
        RunTicks(endTick);
    }
    if (m_stats.packets != before && m_signal) {
        m_signal();
    }
}

void CSimEngine::RunTicks(std::uint64_t endTick) {
    replay::CReplaySource* recording = m_options.recording.get();
    const CLiveSamples* live = m_options.live.get();
    // The next tick each group (and the heartbeat) is due at, so that the loop divides by
    // nothing.
    auto firstDue = [this](std::uint64_t period) { return (m_now + period - 1) / period * period; };
    std::array<std::uint64_t, kLastSampledGroup + 1> due{};
    for (std::uint32_t g = 1; g <= kLastSampledGroup; ++g) {
        due[g] = firstDue(kGroupPeriod[g]);
    }
    std::uint64_t heartbeatDue = firstDue(kHeartbeatTicks);
    for (; m_now < endTick; ++m_now) {
        if (m_options.chaos && m_now >= m_nextChaosTick) {
            ChaosMove();
        }
        for (std::uint32_t g = 1; g <= kLastSampledGroup; ++g) {
            if (m_now != due[g]) {
                continue;
            }
            due[g] += kGroupPeriod[g];
            if (!m_groups[g].empty()) {
                if (recording != nullptr) {
                    WriteReplayGroupPacket(*recording, g, m_now);
                } else if (live != nullptr) {
                    WriteReplayGroupPacket(*live, g, m_now);
                } else {
                    WriteGroupPacket(g, m_now);
                }
            }
        }
        if (m_now == heartbeatDue) {
            heartbeatDue += kHeartbeatTicks;
            WriteHeartbeat(m_now);
        }
    }
}

}  // namespace vq::sim
