// The link between two Windows processes: the test publisher publishes the named objects and
// writes numbered packets, this process attaches as a client and reads them. They meet only
// through the named mappings, the event and the presence mutex.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "platform/ipc_names.h"
#include "platform/presence_lock.h"
#include "windows/child_process.h"
#include "windows/test_packets.h"

namespace {

using namespace vq;
using Clock = std::chrono::steady_clock;

constexpr auto kAttachBound = std::chrono::seconds(20);
constexpr auto kReadBound = std::chrono::seconds(60);
// A killed publisher shows within one wait of the link and one test of its mutex.
constexpr auto kGoneBound = std::chrono::seconds(5);

class LinkProcessesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string name = platform::IpcObjectName("vqTestMore");
        m_more = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
        ASSERT_NE(m_more, nullptr);
    }
    void TearDown() override {
        link::LinkClose(0);
        CloseHandle(m_more);
    }

    // Attaches once the publisher's objects are all there.
    bool Attach() {
        const auto deadline = Clock::now() + kAttachBound;
        while (Clock::now() < deadline) {
            if (link::LinkOpen(0) == link::kLinkOk) {
                return true;
            }
            Sleep(20);
        }
        return false;
    }

    // Reads until `count` packets have come, asking for the next chunk whenever the last one
    // is in. Each packet is checked whole; the sequence numbers are kept in arrival order.
    std::vector<std::uint32_t> ReadPackets(std::uint32_t count, std::uint32_t chunk) {
        std::vector<std::uint32_t> seen;
        seen.reserve(count);
        SetEvent(m_more);
        const auto deadline = Clock::now() + kReadBound;
        while (seen.size() < count && Clock::now() < deadline) {
            const link::LinkResult waited = link::LinkWaitForData();
            m_signalled += waited == link::kLinkOk ? 1 : 0;
            if (waited != link::kLinkOk && waited != link::kLinkQuiet) {
                ADD_FAILURE() << "the link reported " << link::ToCode(waited);
                break;
            }
            std::int32_t level = 0;
            std::uint32_t fresh = 0;
            if (link::LinkCheckForData(&level, &fresh) != link::kLinkOk) {
                ADD_FAILURE() << "overrun after " << seen.size() << " packets";
                break;
            }
            while (const link::PacketHeader* p = link::LinkNextPacket()) {
                const auto* words = reinterpret_cast<const std::uint32_t*>(p + 1);
                const std::uint32_t seq = p->dlen > 0 ? words[0] : 0;
                bool intact = p->time == seq && p->dlen == test::PayloadWords(seq);
                for (std::uint32_t k = 0; intact && k < p->dlen; ++k) {
                    intact = words[k] == test::PayloadWord(seq, k);
                }
                EXPECT_TRUE(intact) << "packet " << seen.size() + 1 << " (number " << seq << ")";
                seen.push_back(seq);
                if (seen.size() % chunk == 0 && seen.size() < count) {
                    SetEvent(m_more);
                }
            }
        }
        return seen;
    }

    // How the link answers once its publisher is gone, and how long that took to show.
    link::LinkResult WaitUntilGone(Clock::duration* took) {
        const auto start = Clock::now();
        link::LinkResult r = link::kLinkOk;
        while (Clock::now() - start < kGoneBound) {
            r = link::LinkWaitForData();
            if (r != link::kLinkOk && r != link::kLinkQuiet) {
                break;
            }
        }
        *took = Clock::now() - start;
        return r;
    }

    HANDLE m_more = nullptr;
    int m_signalled = 0;  // waits that the publisher's event ended
};

bool EveryPacketOnceInOrder(const std::vector<std::uint32_t>& seen, std::uint32_t count) {
    if (seen.size() != count) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (seen[i] != i + 1) {
            return false;
        }
    }
    return true;
}

// Enough packets for the ring to go round more than once, in chunks of a third of a lap.
constexpr std::uint32_t kPackets = 100000;
constexpr std::uint32_t kChunk = 20000;

TEST_F(LinkProcessesTest, EveryPacketArrivesOnceAcrossTheWrapAndAKilledPublisherIsNoticed) {
    ASSERT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
    EXPECT_EQ(link::LinkOpen(0), link::kLinkNotRunning);

    test::CChildProcess publisher;
    ASSERT_TRUE(publisher.Start(
        "test_publisher.exe", std::to_string(kPackets) + " " + std::to_string(kChunk) + " --stay"));
    ASSERT_TRUE(Attach());
    const std::vector<std::uint32_t> seen = ReadPackets(kPackets, kChunk);
    EXPECT_TRUE(EveryPacketOnceInOrder(seen, kPackets))
        << seen.size() << " packets read of " << kPackets;
    EXPECT_GT(m_signalled, 0);  // woken by the event, not only by the wait's time-out
    EXPECT_EQ(publisher.Wait(0), STILL_ACTIVE);

    // Killed, it never clears its alive word: only its mutex tells.
    publisher.Kill();
    Clock::duration took{};
    EXPECT_EQ(WaitUntilGone(&took), link::kLinkNotRunning);
    EXPECT_LT(took, kGoneBound);
    EXPECT_FALSE(platform::CPresenceLock::Exists(link::kAppMutexName));
}

TEST_F(LinkProcessesTest, APublisherThatClosesIsNoticedAndASecondOneIsRefusedMeanwhile) {
    test::CChildProcess first;
    ASSERT_TRUE(first.Start("test_publisher.exe", "1000 1000"));
    ASSERT_TRUE(Attach());

    // While the first one holds the presence mutex, a second publisher does not start.
    test::CChildProcess second;
    ASSERT_TRUE(second.Start("test_publisher.exe", "0 1"));
    EXPECT_EQ(second.Wait(20000), 3u);

    EXPECT_TRUE(EveryPacketOnceInOrder(ReadPackets(1000, 1000), 1000));
    EXPECT_EQ(first.Wait(20000), 0u);
    Clock::duration took{};
    EXPECT_EQ(WaitUntilGone(&took), link::kLinkNotRunning);
}

TEST(LinkObjectsWin32, PublishingMakesTheDesignsObjectsByTheirNamesAndSizesAndClosingRemovesThem) {
    const struct {
        const char* name;
        std::size_t size;
    } areas[] = {
        {link::kReceiveName, link::kReceiveSize},
        {link::kTransmitName, link::kTransmitSize},
        {link::kAuxTransmitName, link::kAuxTransmitSize},
        {link::kConfigName, link::kConfigSize},
        {link::kPcStatusName, link::kPcStatusSize},
        {link::kSpikeName, link::kSpikeSize},
    };
    ASSERT_EQ(link::LinkOpen(1), link::kLinkOk);
    for (const auto& a : areas) {
        const std::string name = platform::IpcObjectName(a.name);
        HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
        ASSERT_NE(h, nullptr) << name;
        const void* view = MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0);
        ASSERT_NE(view, nullptr) << name;
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_EQ(VirtualQuery(view, &info, sizeof info), sizeof info);
        EXPECT_GE(info.RegionSize, a.size) << name;
        EXPECT_LT(info.RegionSize, a.size + 4096) << name;  // whole pages of exactly that size
        UnmapViewOfFile(view);
        CloseHandle(h);
    }
    const std::string event = platform::IpcObjectName(link::kEventName);
    HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, event.c_str());
    EXPECT_NE(e, nullptr);
    CloseHandle(e);

    link::LinkClose(1);
    for (const auto& a : areas) {
        const std::string name = platform::IpcObjectName(a.name);
        EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, event.c_str()), nullptr);
}

}  // namespace
