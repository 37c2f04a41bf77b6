#pragma once
// An in-process acquisition publisher over the real shared memory: it publishes every area in
// this test's IPC scope (LinkOpen(1)), holds the presence mutex, fills channel, scaling and
// group records, and, like the acquisition application, consumes the transmit queue at its tail
// and applies sampling requests (type 0xC8) to the channel records and group lists. Packets can
// be written into the receive ring and signalled.
//
// Step() consumes what is queued once; StartThread() runs it every millisecond in the
// background, for views that wait until the configuration shows their requests.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"

namespace vq::test {

struct PublishedChannel {
    std::uint32_t number = 0;
    std::string label;
    std::uint32_t caps = link::kCapScaling;
    std::uint32_t samplingFlags = link::kSamplingChangeable;
    std::uint32_t filter = 0;
    std::uint32_t group = 0;
    std::int16_t digMax = 32764;
    std::int32_t anaMax = 8191;
    std::string unit = "uV";
};

struct AppliedRequest {
    std::uint32_t channel;
    std::uint32_t filter;
    std::uint32_t group;
};

class CPublisherFixture {
  public:
    CPublisherFixture() = default;
    ~CPublisherFixture() { Close(); }
    CPublisherFixture(const CPublisherFixture&) = delete;
    CPublisherFixture& operator=(const CPublisherFixture&) = delete;

    // Publishes all areas; empty group records 1..8 exist, no channel records.
    bool Open() {
        if (m_open) {
            return true;
        }
        // Attaching clients look for the acquisition application's mutex; should it not be
        // ours, the publisher still serves the tests that do not look.
        static_cast<void>(m_appLock.Acquire(link::kAppMutexName));
        if (link::LinkOpen(1) != link::kLinkOk) {
            m_appLock.Release();
            return false;
        }
        m_open = true;
        for (std::uint32_t g = 1; g <= link::kGroupCount; ++g) {
            std::uint8_t* rec = GroupRecord(g);
            WriteHeader(rec, link::kTypeGroupInfo, 0);
            platform::WriteWord(rec, link::kGroupChannelCountOffset, 0);
        }
        return true;
    }

    // Ends publishing: the alive word becomes 0 and the names go away.
    void Close() {
        StopThread();
        if (m_open) {
            link::LinkClose(1);
            m_open = false;
        }
        m_appLock.Release();
    }

    bool IsOpen() const { return m_open; }

    // A channel record; it joins its group's list when it has one.
    void AddChannel(const PublishedChannel& ch) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (ch.number < 1 || ch.number > link::kChannelCount) {
            return;
        }
        std::uint8_t* rec = ChannelRecord(ch.number);
        std::memset(rec, 0, link::kChannelRecordSize);
        WriteHeader(rec, 0x40, link::kChanInfoDlen);
        platform::WriteWord(rec, link::kChanNumberOffset, ch.number);
        platform::WriteWord(rec, link::kChanCapsOffset, ch.caps);
        platform::WriteWord(rec, link::kChanSamplingFlagsOffset, ch.samplingFlags);
        std::memcpy(rec + link::kChanLabelOffset, ch.label.data(),
                    std::min(ch.label.size(), link::kChanLabelSize));
        link::ScalingRecord scaling{};
        scaling.digMax = ch.digMax;
        scaling.anaMax = ch.anaMax;
        std::memcpy(scaling.unit, ch.unit.data(), std::min(ch.unit.size(), sizeof(scaling.unit)));
        std::memcpy(rec + link::kChanScalingOffset, &scaling, sizeof(scaling));
        platform::WriteWord(rec, link::kChanFilterOffset, ch.filter);
        platform::WriteWord(rec, link::kChanGroupOffset, ch.group);
        if (ch.group >= 1 && ch.group <= link::kGroupCount) {
            InsertIntoGroup(ch.group, ch.number);
        }
    }

    // Channels 1..n labelled "chan<i>", in no group.
    void AddChannels(std::uint32_t n) {
        for (std::uint32_t c = 1; c <= n; ++c) {
            PublishedChannel ch;
            ch.number = c;
            ch.label = "chan" + std::to_string(c);
            AddChannel(ch);
        }
    }

    std::vector<std::uint32_t> GroupList(std::uint32_t group) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ReadGroup(group);
    }

    void SetGroupList(std::uint32_t group, const std::vector<std::uint32_t>& list) {
        std::lock_guard<std::mutex> lock(m_mutex);
        WriteGroup(group, list);
    }

    void ChannelSampling(std::uint32_t channel, std::uint32_t* filter, std::uint32_t* group) const {
        const std::uint8_t* rec = ChannelRecord(channel);
        *filter = platform::ReadWord(rec, link::kChanFilterOffset);
        *group = platform::ReadWord(rec, link::kChanGroupOffset);
    }

    // Changes a channel's sampling as if done elsewhere (no request involved).
    void SetChannelSampling(std::uint32_t channel, std::uint32_t filter, std::uint32_t group) {
        std::lock_guard<std::mutex> lock(m_mutex);
        Apply(channel, filter, group);
    }

    // Consumes the transmit queue once, like the acquisition application: from the tail, a
    // packet is complete once its first word is non-zero; it is applied, cleared and the tail
    // moves on along the chain of packet starts. Returns the packets taken.
    int Step() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open) {
            return 0;
        }
        std::uint8_t* tx = link::LinkAreaData(link::kAreaTransmit);
        int taken = 0;
        for (;;) {
            std::uint32_t* tailWord = platform::WordAt(tx, link::kTxTailOffset);
            const std::uint32_t tail = platform::LoadAcquire(tailWord);
            if (tail > link::kTxLastStart) {
                return taken;  // not a packet start: nothing we can read
            }
            std::uint8_t* slot = tx + link::kTxSlotsOffset + 4 * std::size_t{tail};
            // The completion mark is written last, with an atomic exchange.
            if (platform::LoadAcquire(platform::WordAt(slot, 0)) == 0) {
                return taken;
            }
            const std::uint32_t words = 2u + slot[7];
            if (tail + words > link::kTxLength) {
                return taken;
            }
            ApplyPacket(slot, words);
            std::memset(slot + 4, 0, 4 * std::size_t{words - 1});
            platform::StoreRelease(platform::WordAt(slot, 0), 0);
            std::uint32_t next = tail + words;
            if (next > link::kTxLastStart) {
                next = 0;
            }
            platform::StoreRelease(tailWord, next);
            ++taken;
        }
    }

    void StartThread() {
        if (m_thread.joinable()) {
            return;
        }
        m_running = true;
        m_thread = std::thread([this]() {
            while (m_running.load()) {
                Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }

    // Requests for `channel` are taken from the queue but never applied, as for a channel the
    // system cannot move.
    void IgnoreRequestsFor(std::uint32_t channel) {
        if (channel >= 1 && channel <= link::kChannelCount) {
            m_ignored[channel].store(true);
        }
    }

    void StopThread() {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::vector<AppliedRequest> Requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.clear();
    }

    // Appends one packet (header words included) to the receive ring, without signalling.
    void PublishPacket(const std::vector<std::uint32_t>& words) {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::uint8_t* rb = link::LinkAreaData(link::kAreaReceive);
        std::uint32_t head = platform::ReadWord(rb, link::kRecvHeadIndexOffset);
        std::uint32_t wrap = platform::ReadWord(rb, link::kRecvHeadWrapOffset);
        std::memcpy(rb + link::kRingOffset + 4 * std::size_t{head}, words.data(), 4 * words.size());
        head += static_cast<std::uint32_t>(words.size());
        if (head > link::kRingLastStart) {
            head = 0;
            ++wrap;
        }
        platform::WriteWord(rb, link::kRecvHeadWrapOffset, wrap);
        platform::WriteWord(rb, link::kRecvHeadIndexOffset, head);
        platform::WriteWord(rb, link::kRecvLastTimeOffset, words.empty() ? 0 : words[0]);
        // Counted only after the packet is complete.
        platform::AtomicAdd(platform::WordAt(rb, link::kRecvReceivedOffset), 1);
    }

    // A GroupPacket of `group` with one sample per entry of `samples`.
    void PublishGroupPacket(std::uint32_t group, const std::vector<std::int16_t>& samples) {
        const std::uint32_t dlen = static_cast<std::uint32_t>((samples.size() + 1) / 2);
        std::vector<std::uint32_t> words(2 + dlen, 0);
        words[0] = ++m_time;
        words[1] = (group & 0xFFu) << 16 | dlen << 24;  // chid 0, type = group
        std::memcpy(&words[2], samples.data(), 2 * samples.size());
        PublishPacket(words);
    }

    // A type-0x48 channel report, as the acquisition application sends after a change.
    void PublishChannelReport(std::uint32_t channel) {
        std::vector<std::uint32_t> words(2 + link::kChanInfoDlen, 0);
        words[0] = ++m_time;
        words[1] = link::kConfigChannelId | std::uint32_t{link::kTypeChannelReport} << 16 |
                   std::uint32_t{link::kChanInfoDlen} << 24;
        words[link::kChanNumberOffset / 4] = channel;
        PublishPacket(words);
    }

    void Signal() { link::LinkSignalData(); }

    std::uint8_t* ChannelRecord(std::uint32_t channel) const {
        return link::LinkAreaData(link::kAreaConfig) + link::kChannelRecordsOffset +
               std::size_t{channel - 1} * link::kChannelRecordSize;
    }
    std::uint8_t* GroupRecord(std::uint32_t group) const {
        return link::LinkAreaData(link::kAreaConfig) + link::kGroupRecordsOffset +
               std::size_t{group - 1} * link::kGroupRecordSize;
    }

  private:
    static void WriteHeader(std::uint8_t* rec, std::uint8_t type, std::uint8_t dlen) {
        const std::uint32_t word1 =
            link::kConfigChannelId | std::uint32_t{type} << 16 | std::uint32_t{dlen} << 24;
        platform::WriteWord(rec, 4, word1);
    }

    std::vector<std::uint32_t> ReadGroup(std::uint32_t group) const {
        std::vector<std::uint32_t> list;
        if (group < 1 || group > link::kGroupCount) {
            return list;
        }
        const std::uint8_t* rec = GroupRecord(group);
        const std::uint32_t n = std::min(platform::ReadWord(rec, link::kGroupChannelCountOffset),
                                         link::kGroupListCapacity);
        for (std::uint32_t i = 0; i < n; ++i) {
            list.push_back(platform::ReadWord(rec, link::kGroupListOffset + 4 * std::size_t{i}));
        }
        return list;
    }

    void WriteGroup(std::uint32_t group, const std::vector<std::uint32_t>& list) {
        if (group < 1 || group > link::kGroupCount) {
            return;
        }
        std::uint8_t* rec = GroupRecord(group);
        const std::size_t n = std::min<std::size_t>(list.size(), link::kGroupListCapacity);
        // Entries first, then the count, so a reader never sees a count beyond the entries.
        for (std::size_t i = 0; i < n; ++i) {
            platform::WriteWord(rec, link::kGroupListOffset + 4 * i, list[i]);
        }
        platform::WriteWord(rec, link::kGroupChannelCountOffset, static_cast<std::uint32_t>(n));
    }

    void InsertIntoGroup(std::uint32_t group, std::uint32_t channel) {
        std::vector<std::uint32_t> list = ReadGroup(group);
        if (std::find(list.begin(), list.end(), channel) == list.end()) {
            list.insert(std::upper_bound(list.begin(), list.end(), channel), channel);
            WriteGroup(group, list);
        }
    }

    void RemoveFromGroup(std::uint32_t group, std::uint32_t channel) {
        std::vector<std::uint32_t> list = ReadGroup(group);
        list.erase(std::remove(list.begin(), list.end(), channel), list.end());
        WriteGroup(group, list);
    }

    // The channel leaves its old group's list, gets the filter and group, and joins the new
    // group's list in channel order.
    void Apply(std::uint32_t channel, std::uint32_t filter, std::uint32_t group) {
        if (channel < 1 || channel > link::kChannelCount) {
            return;
        }
        std::uint8_t* rec = ChannelRecord(channel);
        const std::uint32_t oldGroup = platform::ReadWord(rec, link::kChanGroupOffset);
        if (oldGroup >= 1 && oldGroup <= link::kGroupCount) {
            RemoveFromGroup(oldGroup, channel);
        }
        if (group >= 1 && group <= link::kGroupCount) {
            InsertIntoGroup(group, channel);
        }
        platform::WriteWord(rec, link::kChanFilterOffset, filter);
        platform::WriteWord(rec, link::kChanGroupOffset, group);
    }

    void ApplyPacket(const std::uint8_t* p, std::uint32_t words) {
        const std::uint16_t chid = static_cast<std::uint16_t>(p[4] | p[5] << 8);
        const std::uint8_t type = p[6];
        if (chid != link::kConfigChannelId || type != link::kTypeSamplingRequest ||
            4 * std::size_t{words} < link::kChanGroupOffset + 4) {
            return;
        }
        const std::uint32_t channel = platform::ReadWord(p, link::kChanNumberOffset);
        const std::uint32_t filter = platform::ReadWord(p, link::kChanFilterOffset);
        const std::uint32_t group = platform::ReadWord(p, link::kChanGroupOffset);
        m_requests.push_back({channel, filter, group});
        // A record that is empty has no sampling to change; an ignored channel never changes.
        if (channel >= 1 && channel <= link::kChannelCount && !m_ignored[channel].load() &&
            (platform::ReadWord(ChannelRecord(channel), 4) & 0xFFFFu) != 0) {
            Apply(channel, filter, group);
        }
    }

    mutable std::mutex m_mutex;
    platform::CPresenceLock m_appLock;
    bool m_open = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    std::vector<AppliedRequest> m_requests;
    std::array<std::atomic<bool>, link::kChannelCount + 1> m_ignored{};
    std::uint32_t m_time = 0;
};

}  // namespace vq::test
