// The application's own path on Windows: the monitor thread waits on the named event, the
// packet pump reads the ring on the event loop's thread and hands each packet to a handler,
// with the test publisher as a separate Windows process.
#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/link.h"
#include "link/packet_handler.h"
#include "link/packet_pump.h"
#include "platform/ipc_names.h"
#include "windows/child_process.h"
#include "windows/test_packets.h"

namespace {

using namespace vq;
using Clock = std::chrono::steady_clock;

// Keeps only the number of each packet, not its payload, and doubles as the flow control: every
// `chunk` packets it sets the event the publisher waits on before writing more.
class CNumberedPackets : public link::IPacketHandler {
  public:
    CNumberedPackets(HANDLE more, std::uint32_t chunk) : m_more(more), m_chunk(chunk) {}

    void OnGroupData(const link::PacketHeader* p) override {
        const auto* words = reinterpret_cast<const std::uint32_t*>(p + 1);
        // An empty packet counts as number 0, whose expected length is 1 word, so it ends up torn.
        const std::uint32_t seq = p->dlen > 0 ? words[0] : 0;
        // Packet 130 must carry 1 + 130 % 64 = 3 words; the words are read only if the length
        // matches.
        bool intact = p->dlen == test::PayloadWords(seq);
        for (std::uint32_t k = 0; intact && k < p->dlen; ++k) {
            intact = words[k] == test::PayloadWord(seq, k);
        }
        m_torn += intact ? 0 : 1;
        m_seen.push_back(seq);
        if (m_seen.size() % m_chunk == 0) {
            SetEvent(m_more);
        }
    }

    const std::vector<std::uint32_t>& Seen() const { return m_seen; }
    int Torn() const { return m_torn; }

  private:
    HANDLE m_more;
    std::uint32_t m_chunk;
    std::vector<std::uint32_t> m_seen;
    int m_torn = 0;
};

// Runs the event loop until `done` or the bound.
template <typename Done>
bool RunUntil(Done done, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    // The last look at `done` after the loop counts a condition met just at the deadline.
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

TEST(PacketPumpWin32, ThePumpHandsOverEveryPacketOnceAndNoticesAKilledPublisher) {
    constexpr std::uint32_t kPackets = 30000;
    constexpr std::uint32_t kChunk = 10000;
    const std::string moreName = platform::IpcObjectName("vqTestMore");
    // Made before the publisher starts, because that process only opens the event and exits if it
    // is absent.
    HANDLE more = CreateEventA(nullptr, FALSE, FALSE, moreName.c_str());
    ASSERT_NE(more, nullptr);

    test::CChildProcess publisher;
    ASSERT_TRUE(publisher.Start(
        "test_publisher.exe", std::to_string(kPackets) + " " + std::to_string(kChunk) + " --stay"));
    // Retried until the child has published its objects.
    ASSERT_TRUE(
        RunUntil([] { return link::LinkOpen(0) == link::kLinkOk; }, std::chrono::seconds(20)));
    {
        // The pump is declared last, so it goes before the handler and flag it refers to, and all
        // go before the link closes.
        CNumberedPackets handler(more, kChunk);
        bool gone = false;
        link::CPacketPump pump;
        pump.Reader().AddHandler(handler);
        pump.SetGoneHandler([&gone] { gone = true; });
        pump.Start();
        // Releases packets 1 to 10000; the handler asks for the next chunks after 10000 and 20000.
        SetEvent(more);

        EXPECT_TRUE(
            RunUntil([&] { return handler.Seen().size() >= kPackets; }, std::chrono::seconds(60)))
            << handler.Seen().size() << " packets of " << kPackets;
        // More packets than were written fail here too, and the indexing below relies on the size.
        ASSERT_EQ(handler.Seen().size(), kPackets);
        for (std::uint32_t i = 0; i < kPackets; ++i) {
            ASSERT_EQ(handler.Seen()[i], i + 1) << "at " << i;
        }
        EXPECT_EQ(handler.Torn(), 0);
        EXPECT_EQ(pump.OverrunCount(), 0u);

        // With --stay the publisher is still signalling, so only the kill can make it disappear.
        publisher.Kill();
        EXPECT_TRUE(RunUntil([&] { return gone; }, std::chrono::seconds(10)));
        pump.Monitor().Stop();
    }
    link::LinkClose(0);
    CloseHandle(more);
}

}  // namespace
