#pragma once
// A reader of the simulator's ring for the tests: follows the packets through the link and
// checks every GroupPacket against a model of the group lists that it keeps up to date from
// the 0x48 reports, exactly as a client that trusts the reports would.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/packets.h"
#include "sim/signal_generator.h"

namespace vq::sim::test {

struct FollowCounts {
    std::array<std::uint64_t, 9> groupPackets{};
    std::uint64_t heartbeats = 0;
    std::uint64_t reports = 0;
    std::uint64_t samplesChecked = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t badLength = 0;
    std::uint32_t lastStamp = 0;
    bool stampsOrdered = true;
};

class CRingFollower {
  public:
    explicit CRingFollower(const CSignalGenerator& generator) : m_generator(generator) {
        for (std::uint32_t g = 1; g <= 5; ++g) {
            std::uint32_t count = 0;
            std::uint32_t list[link::kGroupListCapacity] = {};
            if (link::LinkGetGroupList(1, static_cast<std::int32_t>(g), &count, list) ==
                link::kLinkOk) {
                m_lists[g].assign(list, list + count);
            }
        }
        for (std::uint32_t c = 1; c <= link::kChannelCount; ++c) {
            std::uint32_t filter = 0;
            std::uint32_t group = 0;
            if (link::LinkGetChannelSampling(static_cast<std::int32_t>(c), &filter, &group) ==
                link::kLinkOk) {
                m_groupOf[c] = group;
            }
        }
    }

    // Samples that do not come from the generator (a replayed recording): the expected value,
    // or nothing for a sample the test does not check; unset channels use the generator.
    using Expectation = std::function<std::optional<std::optional<std::int16_t>>(
        std::uint32_t channel, std::uint32_t group, std::uint32_t tick)>;
    void SetExpectation(Expectation e) { m_expectation = std::move(e); }

    // Reads every packet published so far. Returns the number read.
    std::uint64_t Drain() {
        std::uint64_t n = 0;
        while (const link::PacketHeader* p = link::LinkNextPacket()) {
            Handle(p);
            ++n;
        }
        return n;
    }

    const FollowCounts& Counts() const { return m_counts; }
    const std::vector<std::uint32_t>& List(std::uint32_t group) const { return m_lists[group]; }
    // Channel numbers of the 0x48 reports seen, in order, with the group each reported.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Reports() const {
        return m_reports;
    }

  private:
    void Handle(const link::PacketHeader* p) {
        if (p->time < m_counts.lastStamp) {
            m_counts.stampsOrdered = false;
        }
        m_counts.lastStamp = p->time;
        switch (link::ClassifyPacket(*p)) {
            case link::PacketKind::Group:
                HandleGroup(p);
                break;
            case link::PacketKind::Heartbeat:
                ++m_counts.heartbeats;
                break;
            case link::PacketKind::ChannelInfo:
                if (p->type == link::kTypeChannelReport) {
                    HandleReport(p);
                }
                break;
            default:
                break;
        }
    }

    void HandleGroup(const link::PacketHeader* p) {
        const std::uint32_t g = p->type;
        ASSERT_GE(g, 1u);
        ASSERT_LE(g, 5u);
        ++m_counts.groupPackets[g];
        const std::vector<std::uint32_t>& list = m_lists[g];
        if (p->dlen != (list.size() * 2 + 3) / 4) {
            ++m_counts.badLength;
            return;
        }
        for (std::uint32_t k = 0; k < list.size(); ++k) {
            std::int16_t sample = 0;
            ASSERT_TRUE(link::GroupPacketSample(p, k, &sample));
            std::optional<std::int16_t> expected = m_generator.Sample(list[k], p->time);
            if (m_expectation) {
                if (auto e = m_expectation(list[k], g, p->time)) {
                    expected = *e;
                }
            }
            if (!expected) {
                continue;
            }
            ++m_counts.samplesChecked;
            if (sample != *expected) {
                ++m_counts.mismatches;
            }
        }
    }

    void HandleReport(const link::PacketHeader* p) {
        ASSERT_EQ(p->dlen, link::kChanInfoDlen);
        ++m_counts.reports;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
        std::uint32_t channel = 0;
        std::uint32_t group = 0;
        std::memcpy(&channel, bytes + link::kChanNumberOffset, 4);
        std::memcpy(&group, bytes + link::kChanGroupOffset, 4);
        ASSERT_GE(channel, 1u);
        ASSERT_LE(channel, link::kChannelCount);
        m_reports.emplace_back(channel, group);
        const std::uint32_t old = m_groupOf[channel];
        if (old != 0) {
            auto& from = m_lists[old];
            from.erase(std::remove(from.begin(), from.end(), channel), from.end());
        }
        if (group != 0) {
            auto& to = m_lists[group];
            to.insert(std::lower_bound(to.begin(), to.end(), channel), channel);
        }
        m_groupOf[channel] = group;
    }

    const CSignalGenerator& m_generator;
    Expectation m_expectation;
    std::array<std::vector<std::uint32_t>, 9> m_lists;
    std::array<std::uint32_t, link::kChannelCount + 1> m_groupOf{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_reports;
    FollowCounts m_counts;
};

}  // namespace vq::sim::test
