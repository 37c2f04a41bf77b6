/*
 * Runs the link through opening, waiting for data and closing, with a publisher in a second
 * process, in this process, or with none at all. The second process is driven in lock step: a
 * command goes to its stdin and the reply is awaited before the link is asked. The link's state is
 * shared by the whole process, so a test that opens it also closes it, and failed opens are
 * checked for leaving nothing behind.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

#include "link/link.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_area.h"
#include "platform/signal_event.h"
#include "support/test_env.h"

using namespace vq::link;

namespace {

// Looks at the link's state directly, since a result code alone would not show an area or event
// that stayed attached after a failure.
void ExpectNothingHeld() {
    const LinkState& s = GetLinkState();
    for (const auto& a : s.areas) {
        EXPECT_FALSE(a.IsValid());
        EXPECT_EQ(a.Data(), nullptr);
    }
    EXPECT_FALSE(s.event.IsValid());
    EXPECT_FALSE(s.open);
}

// The contract publisher as a second process; stdin carries commands.
class CPublisherProcess {
  public:
    // Returns after "ready", when the objects exist, so a LinkOpen that follows does not race with
    // their creation.
    explicit CPublisherProcess(QStringList args = {}) {
        m_process.setProgram(
            QString::fromStdString(vq::test::ExecutablePath("tests/link/contract_publisher")));
        m_process.setArguments(args);
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(5000));
        EXPECT_EQ(ReadLine(), "ready");
    }
    // A running publisher is asked to quit so that it removes its objects. One that was killed is
    // only let go.
    ~CPublisherProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            Command("quit");
            m_process.waitForFinished(5000);
        }
    }
    // The data may arrive in pieces, so it waits until a whole line is there. A silent publisher
    // gives "<timeout>" after 5 seconds, which fails the comparison instead of hanging the test.
    std::string ReadLine() {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(5000))
                return "<timeout>";
        }
        return m_process.readLine().trimmed().toStdString();
    }
    void Command(const char* c) {
        m_process.write(QByteArray(c) + "\n");
        // No event loop runs here, so the bytes are pushed out explicitly.
        m_process.waitForBytesWritten(1000);
    }
    QProcess& Process() { return m_process; }

  private:
    QProcess m_process;
};

TEST(LinkOpenTest, WithoutAPublisherReturns2AndHoldsNothing) {
    EXPECT_EQ(LinkOpen(0), kLinkNotRunning);
    ExpectNothingHeld();
}

TEST(LinkOpenTest, CloseOnAClosedLinkIsHarmlessTwice) {
    EXPECT_EQ(LinkClose(0), kLinkOk);
    EXPECT_EQ(LinkClose(0), kLinkOk);
    ExpectNothingHeld();
}

TEST(LinkOpenTest, MutexWithoutTheAreasReturns3AndReleasesEverything) {
    vq::platform::CPresenceLock lock;
    // The held lock looks like a running publisher, so LinkOpen gets past that check and fails at
    // the areas.
    ASSERT_EQ(lock.Acquire(kAppMutexName), vq::platform::PlatformError::None);
    EXPECT_EQ(LinkOpen(0), kLinkOpenFailed);
    ExpectNothingHeld();
}

// The platform layer says why a step failed.
TEST(LinkOpenTest, PlatformStepsReportWhyTheyFailed) {
    using vq::platform::CSharedArea;
    using vq::platform::PlatformError;
    const CSharedArea missing =
        CSharedArea::Attach("vqNoSuchArea", 64, CSharedArea::Access::ReadOnly);
    EXPECT_FALSE(missing.IsValid());
    EXPECT_EQ(missing.Error(), PlatformError::NotFound);
    const CSharedArea small = CSharedArea::Create("vqSmallArea", 16);
    ASSERT_EQ(small.Error(), PlatformError::None);
    EXPECT_EQ(CSharedArea::Attach("vqSmallArea", 64, CSharedArea::Access::ReadOnly).Error(),
              PlatformError::Refused);  // shorter than what would be mapped

    vq::platform::CPresenceLock first;
    vq::platform::CPresenceLock second;
    ASSERT_EQ(first.Acquire("vqTestLock"), PlatformError::None);
    // Two lock objects exclude each other even within one process.
    EXPECT_EQ(second.Acquire("vqTestLock"), PlatformError::HeldElsewhere);
    first.Release();
    EXPECT_EQ(second.Acquire("vqTestLock"), PlatformError::None);

    vq::platform::CSignalEvent event;
    EXPECT_EQ(event.Open("vqNoSuchEvent"), PlatformError::NotFound);
}

TEST(LinkOpenTest, AttachesToAnotherProcessFromTheWritersPosition) {
    CPublisherProcess publisher;
    ASSERT_EQ(LinkOpen(0), kLinkOk);
    EXPECT_TRUE(GetLinkState().open);
    EXPECT_EQ(LinkNextPacket(), nullptr) << "packets published before the attach are never read";
    // Starts at 1 so that the 0 expected below must have been written by the call.
    std::uint32_t n = 1;
    std::int32_t level = 0;
    EXPECT_EQ(LinkCheckForData(&level, &n), kLinkOk);
    EXPECT_EQ(n, 0u);

    publisher.Command("packet");
    // "sent" follows both the packet and the signal, so the wait below finds them already there.
    EXPECT_EQ(publisher.ReadLine(), "sent");
    EXPECT_EQ(LinkWaitForData(), kLinkOk);
    const PacketHeader* p = LinkNextPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->chid, 0);
    EXPECT_EQ(p->type, 5);
    std::int16_t s = -1;
    ASSERT_TRUE(GroupPacketSample(p, 0, &s));
    EXPECT_EQ(s, 3) << "the fourth sample the publisher made";

    EXPECT_EQ(LinkWaitForData(), kLinkQuiet) << "alive but quiet";
    publisher.Command("quit");
    // The publisher clears its alive word before it says "bye", so the next wait must see the 0.
    EXPECT_EQ(publisher.ReadLine(), "bye");
    EXPECT_EQ(LinkWaitForData(), kLinkNotRunning) << "alive word 0: gone";
    LinkClose(0);
    ExpectNothingHeld();
}

TEST(LinkOpenTest, APublisherThatCrashedIsGoneAtTheNextTimeOut) {
    CPublisherProcess publisher;
    ASSERT_EQ(LinkOpen(0), kLinkOk);
    // A quiet result first proves that the link saw a living publisher before the kill.
    EXPECT_EQ(LinkWaitForData(), kLinkQuiet);
    publisher.Process().kill();  // SIGKILL: the alive word stays non-zero
    ASSERT_TRUE(publisher.Process().waitForFinished(5000));
    // The kernel dropped the dead process's lock, but its alive word still holds 96, so that word
    // alone cannot show the end.
    EXPECT_EQ(LinkWaitForData(), kLinkNotRunning);
    LinkClose(0);
}

TEST(LinkOpenTest, APublisherRestartedAtOnceIsGoneForTheOldAttachment) {
    auto first = std::make_unique<CPublisherProcess>();
    ASSERT_EQ(LinkOpen(0), kLinkOk);
    first->Process().kill();
    ASSERT_TRUE(first->Process().waitForFinished(5000));
    // The process is already dead, so no "quit" is sent and its objects stay behind for the next
    // publisher to replace.
    first.reset();
    // The new one takes the lock and replaces the objects before the old link's next wait.
    CPublisherProcess second;
    // The old link still maps the unlinked objects, whose alive word is non-zero, and the lock is
    // held again, by the new process. Neither sign alone reveals the change, yet the wait must
    // report the old publisher as gone.
    EXPECT_EQ(LinkWaitForData(), kLinkNotRunning);
    LinkClose(0);
    EXPECT_EQ(LinkOpen(0), kLinkOk) << "attaching again meets the new publisher";
    EXPECT_EQ(LinkWaitForData(), kLinkQuiet);
    LinkClose(0);
}

TEST(LinkOpenTest, PublishingTwiceKeepsTheNewObjects) {
    ASSERT_EQ(LinkOpen(1), kLinkOk);
    // The second call comes without a close in between, so it has to give up the first set of
    // objects without unlinking the names that now belong to the second.
    ASSERT_EQ(LinkOpen(1), kLinkOk);
    vq::platform::CSharedArea probe = vq::platform::CSharedArea::Attach(
        kReceiveName, kReceiveSize, vq::platform::CSharedArea::Access::ReadOnly);
    EXPECT_TRUE(probe.IsValid()) << "the second publish must not remove its own objects";
    probe.Reset();
    LinkClose(1);
}

TEST(LinkOpenTest, MissingSpikeBufferReturns3WithEveryViewNull) {
    CPublisherProcess publisher({"--without", "vqSPKbuffer"});
    // Other areas do exist here, so the failure comes with part of the set available, and whatever
    // was attached must be released again.
    EXPECT_EQ(LinkOpen(0), kLinkOpenFailed);
    ExpectNothingHeld();
}

TEST(LinkOpenTest, MissingEventReturns3) {
    // Here all the areas are present and only the event is missing.
    CPublisherProcess publisher({"--without", "vqSIGevent"});
    EXPECT_EQ(LinkOpen(0), kLinkOpenFailed);
    ExpectNothingHeld();
}

TEST(LinkOpenTest, PublishingModeWaitsReport11WhileAliveAnd2AfterClose) {
    ASSERT_EQ(LinkOpen(1), kLinkOk);
    EXPECT_EQ(LinkWaitForData(), kLinkQuiet);
    // The publishing side can wait on its own signal.
    LinkSignalData();
    EXPECT_EQ(LinkWaitForData(), kLinkOk);
    LinkSignalData();
    // Both signals come before the wait, so the first wait takes them together and the one after
    // it runs into the time-out.
    LinkSignalData();
    EXPECT_EQ(LinkWaitForData(), kLinkOk) << "several signals count as one";
    EXPECT_EQ(LinkWaitForData(), kLinkQuiet);
    LinkClose(1);
    ExpectNothingHeld();
}

}  // namespace
