/*
 * Tests the listener view and the monitor thread without a running Qt event loop. The view tests
 * put packets into the ring of a link opened by the fixture, call OnLinkMessage directly and read
 * the counters that the overridden handlers raise. The monitor tests replace the link's signal
 * with a wait function fed by tokens, then flush the posted events into a target that counts them.
 * The writer and the read position need an open link, so the fixture opens it before the test body
 * runs.
 */
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/link.h"
#include "link/listener_form_view.h"
#include "ring_writer.h"

using namespace vq::link;
using vq::test::CRingWriter;

namespace {

// Counts every handler call by kind.
class CCountingView : public CListenerFormView {
  public:
    CCountingView() : CListenerFormView(101) {}
    void OnGroupData(const PacketHeader*) override { ++groups; }
    void OnChannelInfo(const PacketHeader* p) override {
        ++infos;
        lastInfoType = p->type;
    }
    void OnChannelEvent(const PacketHeader*) override { ++events; }
    void OnHeartbeat(const PacketHeader*) override { ++heartbeats; }
    int groups = 0, infos = 0, events = 0, heartbeats = 0;
    int lastInfoType = -1;
};

class ListenerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(LinkOpen(1), kLinkOk); }
    void TearDown() override { LinkClose(1); }
};

TEST_F(ListenerTest, ReadsAtMost5000PacketsPerMessage) {
    CCountingView view;
    LinkResetReadPosition();
    CRingWriter w;
    // One sample fills one payload word, so a packet takes 3 words with its header. The 12000
    // packets need three passes: 5000, 5000 and 2000.
    for (int i = 0; i < 12000; ++i)
        w.PutGroup(5, {static_cast<std::int16_t>(i)});
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.groups, 5000);
    EXPECT_TRUE(view.Monitor().HasBacklog()) << "the monitor posts without pausing meanwhile";
    view.OnLinkMessage(kLinkQuiet, 0);
    EXPECT_EQ(view.groups, 5000) << "a time-out message reads nothing";
    view.OnLinkMessage(kLinkOk, 0);
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.groups, 12000);
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.groups, 12000);
    EXPECT_FALSE(view.Monitor().HasBacklog());
}

TEST_F(ListenerTest, DispatchesByChannelIdAndTypeAndCountsUndispatchedPackets) {
    CCountingView view;
    LinkResetReadPosition();
    CRingWriter w;
    w.Put(0x8000, 0x45, {7});
    w.Put(160, 0, {});
    w.Put(3, 0, {});
    w.Put(0x8000, 0x00, {});
    for (int i = 0; i < 4999; ++i)
        w.Put(160, 0, {});
    // This packet comes after 4 + 4999 = 5003 others. The first pass stops at 5000, and the second
    // takes the three left over and then this one.
    w.Put(0, 5, {1});
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.infos, 1);
    EXPECT_EQ(view.lastInfoType, 0x45);
    EXPECT_EQ(view.events, 1);
    EXPECT_EQ(view.heartbeats, 1);
    EXPECT_EQ(view.groups, 0) << "undispatched packets count towards the 5000";
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.groups, 1);
}

TEST_F(ListenerTest, OverrunReadsNothingInThatPass) {
    CCountingView view;
    LinkResetReadPosition();
    CRingWriter w;
    w.PutGroup(5, {1});
    // Moving the head two laps on makes the unread packet count as overwritten, so the pass must
    // skip it.
    w.SetHead(w.HeadWrap() + 2, w.HeadIndex(), w.Received());
    view.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(view.groups, 0);
}

// Target that counts the data messages the monitor posts.
class CCountingTarget : public QObject {
  public:
    bool event(QEvent* e) override {
        if (e->type() == CLinkMessageEvent::EventType()) {
            if (static_cast<CLinkMessageEvent*>(e)->Result() == kLinkOk)
                ++data;
            return true;
        }
        return QObject::event(e);
    }
    int data = 0;
};

// A wait that reports "signalled" once per token and times out like the real one (250 ms).
struct TokenWait {
    std::mutex mutex;
    // Serves both directions, tokens given and tokens taken, so a notify wakes all waiters and
    // each rechecks its own condition.
    std::condition_variable cv;
    int tokens = 0;
    LinkResult operator()() {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, std::chrono::milliseconds(250), [this] { return tokens > 0; })) {
            return kLinkQuiet;
        }
        --tokens;
        cv.notify_all();
        return kLinkOk;
    }
    // Hands out n signals and returns once the monitor has taken them all.
    void Give(int n) {
        std::unique_lock lock(mutex);
        tokens += n;
        cv.notify_all();
        cv.wait(lock, [this] { return tokens == 0; });
        // A token is gone before the monitor acts on the result. The lock is released and a short
        // pause left for it to post or update its pending flag before the caller looks.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

TEST(MonitorTest, CoalescesTwentySignalsWhileAMessageWaits) {
    CCountingTarget target;
    // Declared before the monitor and so destroyed after it, because the thread calls into this
    // object by reference.
    TokenWait wait;
    CMonitorThread monitor;
    monitor.Start(&target, [&wait] { return wait(); });
    // The first signal posts and sets the pending flag; the other 19 find it set and are
    // suppressed.
    wait.Give(20);
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 1) << "twenty signals, one message";
    EXPECT_TRUE(monitor.IsPending()) << "nobody handled it";
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    monitor.Stop();  // harmless twice
}

// Over the whole test, signal 1 posts, signals 2 to 27 are suppressed, signal 28 only clears the
// flag, and signal 29 posts again, which gives two messages.
TEST(MonitorTest, TheTwentySeventhSuppressedSignalRecoversALostMessage) {
    CCountingTarget target;
    TokenWait wait;
    CMonitorThread monitor;
    monitor.Start(&target, [&wait] { return wait(); });
    wait.Give(1);  // posted, then lost: never handled
    wait.Give(26);
    EXPECT_TRUE(monitor.IsPending());
    wait.Give(1);  // the 27th suppressed signal clears the flag but posts nothing
    EXPECT_FALSE(monitor.IsPending());
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 1);
    wait.Give(1);  // the 28th posts again
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 2);
}

TEST(MonitorTest, ASignalAfterTheListenerClearedPendingPostsAgain) {
    CCountingTarget target;
    TokenWait wait;
    CMonitorThread monitor;
    monitor.Start(&target, [&wait] { return wait(); });
    wait.Give(1);
    // Plays the part of a listener that has taken the message. The first event is still queued, so
    // the flush below delivers both.
    monitor.ClearPending();
    wait.Give(1);
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 2);
}

class CFrame : public QWidget {
  public:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->accept();
    }
    int closes = 0;
};

class CStartableView : public CCountingView {
  public:
    using CListenerFormView::StartMonitor;
};

TEST_F(ListenerTest, GoneStopsTheMonitorAndClosesTheFrameOnce) {
    CFrame frame;
    auto* view = new CStartableView;
    // The frame now owns the view and deletes it with itself.
    view->setParent(&frame);
    frame.show();
    // Reports only time-outs, so no data arrives during the test; the sleep keeps the monitor's
    // loop from spinning.
    view->StartMonitor([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return kLinkQuiet;
    });
    EXPECT_TRUE(view->Monitor().IsRunning());
    view->OnLinkMessage(kLinkNotRunning, 0);
    EXPECT_FALSE(view->Monitor().IsRunning());
    EXPECT_EQ(frame.closes, 1);
    view->OnLinkMessage(kLinkNotRunning, 0);
    EXPECT_EQ(frame.closes, 1) << "a second 'gone' message is not handled";
}

}  // namespace
