#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "link/link.h"
#include "link/packet_pump.h"
#include "link/ring_reader.h"
#include "ring_writer.h"

using namespace vq::link;
using vq::test::CRingWriter;

namespace {

// Counts every handler call by kind.
class CCountingHandler : public IPacketHandler {
  public:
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

// A pump with one counting handler on its own reader.
class CCountingView : public CCountingHandler {
  public:
    CCountingView() { pump.Reader().AddHandler(*this); }
    long OnLinkMessage(LinkResult r, std::intptr_t l) { return pump.OnLinkMessage(r, l); }
    CMonitorThread& Monitor() { return pump.Monitor(); }
    CPacketPump pump;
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

// Records the sequence number (the packet's time stamp) of every group packet it sees.
class CSequenceHandler : public IPacketHandler {
  public:
    void OnGroupData(const PacketHeader* p) override { seen.push_back(p->time); }
    // True when `seen` is first, first + 1, ... without a gap or a repeat.
    bool InOrderFrom(std::uint32_t first) const {
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] != first + i) {
                return false;
            }
        }
        return true;
    }
    std::vector<std::uint32_t> seen;
};

// Packets of 255 payload words: a lap of the ring takes about 8200 of them.
void PutLongPackets(CRingWriter& w, std::uint32_t& time, std::uint32_t n) {
    const std::vector<std::uint32_t> payload(255, 0x5A5A5A5Au);
    for (std::uint32_t i = 0; i < n; ++i) {
        w.Put(0, 5, payload, time++);
    }
}

TEST_F(ListenerTest, TwoReadersFollowTheRingEachWithItsOwnPositionAndOverruns) {
    LinkResetReadPosition();
    CPacketPump pump;
    CSequenceHandler first;
    pump.Reader().AddHandler(first);
    CRingReader ring;
    CPacketReader second(ring);
    CSequenceHandler late;
    second.AddHandler(late);
    pump.AddReader(second);

    CRingWriter w;
    std::uint32_t time = 1;
    // More than a lap in slices of 3000, both readers keeping up: across the wrap, each gets
    // every packet once and in order.
    for (int round = 0; round < 4; ++round) {
        PutLongPackets(w, time, 3000);
        pump.OnLinkMessage(kLinkOk, 0);
    }
    ASSERT_GT(w.HeadWrap(), 0u) << "the writer went round";
    EXPECT_EQ(first.seen.size(), 12000u);
    EXPECT_TRUE(first.InOrderFrom(1));
    EXPECT_EQ(late.seen, first.seen);

    // The second reader stops reading while the writer laps it; the pump's own reader goes on.
    pump.RemoveReader(second);
    for (int round = 0; round < 4; ++round) {
        PutLongPackets(w, time, 3000);
        pump.OnLinkMessage(kLinkOk, 0);
    }
    pump.AddReader(second);
    pump.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(second.OverrunCount(), 1u) << "a lap behind: it lost its place";
    EXPECT_EQ(ring.Overruns(), 1u);
    EXPECT_EQ(pump.OverrunCount(), 0u) << "the other reader kept up";
    EXPECT_EQ(late.seen.size(), 12000u) << "nothing read in the pass that found the overrun";
    EXPECT_EQ(first.seen.size(), 24000u);
    EXPECT_TRUE(first.InOrderFrom(1));

    // From the writer's position on, both see the same new packets again.
    const std::uint32_t next = time;
    PutLongPackets(w, time, 10);
    pump.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(late.seen.begin() + 12000, late.seen.end()),
              std::vector<std::uint32_t>(first.seen.end() - 10, first.seen.end()));
    EXPECT_EQ(late.seen[12000], next);
    EXPECT_EQ(second.PacketCount(), 12010u);
    EXPECT_EQ(pump.PacketCount(), 24010u);
}

TEST_F(ListenerTest, ReadersKeepTheirOwnSlicesAndTheDefaultReaderIsNotMoved) {
    LinkResetReadPosition();
    const RingPosition before = DefaultRingReader().Position();
    CPacketPump pump;
    CSequenceHandler own;
    pump.Reader().AddHandler(own);
    CRingReader ring;
    CPacketReader other(ring);
    CSequenceHandler theirs;
    other.AddHandler(theirs);
    CRingWriter w;
    std::uint32_t time = 1;
    for (int i = 0; i < 7000; ++i) {
        w.PutGroup(5, {1}, time++);
    }
    pump.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(own.seen.size(), 5000u);
    EXPECT_TRUE(theirs.seen.empty()) << "a reader the pump does not hold reads nothing";
    EXPECT_EQ(other.ReadSlice(), CPacketReader::Slice::Backlog);
    EXPECT_EQ(other.ReadSlice(), CPacketReader::Slice::CaughtUp);
    EXPECT_EQ(theirs.seen.size(), 7000u);
    EXPECT_TRUE(theirs.InOrderFrom(1));
    EXPECT_EQ(DefaultRingReader().Position().index, before.index)
        << "the link functions' reader stays where it was";
    EXPECT_EQ(LinkNextPacket()->time, 1u);
}

// Added from inside a handler, removed from inside one: the walk is not disturbed.
class CJoiningHandler : public IPacketHandler {
  public:
    CJoiningHandler(CPacketReader& reader, IPacketHandler& joiner)
        : m_reader(reader), m_joiner(joiner) {}
    void OnGroupData(const PacketHeader* p) override {
        if (p->time == 3) {
            m_reader.AddHandler(m_joiner);
        }
        if (p->time == 6) {
            m_reader.RemoveHandler(m_joiner);
            m_reader.RemoveHandler(*this);
        }
        ++calls;
    }
    int calls = 0;

  private:
    CPacketReader& m_reader;
    IPacketHandler& m_joiner;
};

TEST_F(ListenerTest, AHandlerAddedAtRunTimeSeesTheStreamFromTheNextPacketOn) {
    LinkResetReadPosition();
    CPacketPump pump;
    CSequenceHandler steady;
    pump.Reader().AddHandler(steady);
    CSequenceHandler joiner;
    CJoiningHandler changer(pump.Reader(), joiner);
    pump.Reader().AddHandler(changer);
    CRingWriter w;
    for (std::uint32_t t = 1; t <= 8; ++t) {
        w.PutGroup(5, {1}, t);
    }
    pump.OnLinkMessage(kLinkOk, 0);
    EXPECT_EQ(steady.seen, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(joiner.seen, (std::vector<std::uint32_t>{4, 5})) << "added at 3, removed at 6";
    EXPECT_EQ(changer.calls, 6);
    EXPECT_FALSE(pump.Reader().HasHandler(changer));
    EXPECT_TRUE(pump.Reader().HasHandler(steady));
}

TEST_F(ListenerTest, ARingReaderMadeBeforeAReopenFollowsTheNewRing) {
    CRingReader reader;
    CRingWriter w;
    w.PutGroup(5, {1}, 1);
    w.PutGroup(5, {1}, 2);
    ASSERT_NE(reader.NextPacket(), nullptr);
    LinkClose(1);
    ASSERT_EQ(LinkOpen(1), kLinkOk);
    w.PutGroup(5, {1}, 7);
    std::uint32_t n = 0;
    EXPECT_EQ(reader.CheckForData(nullptr, &n), kLinkOk);
    EXPECT_EQ(n, 1u) << "the old ring's position means nothing in the new one";
    const PacketHeader* p = reader.NextPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->time, 7u);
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

TEST(MonitorTest, RestartsOnlyAfterAStopWithItsWaitAndAClearPendingFlag) {
    CCountingTarget target;
    TokenWait wait;
    CMonitorThread monitor;
    monitor.Restart(&target);  // never started: Start is the way
    monitor.Start(&target, [&wait] { return wait(); });
    wait.Give(1);              // posted, never handled: the flag stays
    monitor.Restart(&target);  // still running: nothing happens
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 1);
    monitor.Restart(&target);
    EXPECT_TRUE(monitor.IsRunning());
    EXPECT_FALSE(monitor.IsPending()) << "a message of the old link would hold the new one";
    wait.Give(1);
    QCoreApplication::sendPostedEvents(&target);
    EXPECT_EQ(target.data, 2) << "the new worker posts with the wait it was given first";
    monitor.Stop();
    EXPECT_FALSE(monitor.IsRunning());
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

// With the display's frames announced the monitor posts at the frame, and while no frame is
// announced afresh (nothing painted), at most once a period; signals come every millisecond.
TEST(MonitorTest, PostsAtTheAnnouncedFrameAndThenAtMostOnceAPeriod) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(40);
    CCountingTarget target;
    CMonitorThread monitor;
    const Clock::time_point frame = Clock::now() + std::chrono::milliseconds(60);
    monitor.SetFrames(frame, kPeriod);
    monitor.Start(&target, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kLinkOk;
    });
    // Takes each message as the pump does; returns when it saw the first one.
    auto take = [&] {
        const int before = target.data;
        QCoreApplication::sendPostedEvents(&target);
        if (target.data != before) {
            monitor.ClearPending();
        }
        return target.data != before;
    };
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(10);
    while (!take() && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(target.data, 1);
    EXPECT_GE(Clock::now(), frame) << "posted before the frame it was announced for";
    const Clock::time_point from = Clock::now();
    while (Clock::now() - from < std::chrono::milliseconds(400)) {
        take();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto periods = (Clock::now() - from) / kPeriod;
    monitor.Stop();
    take();
    EXPECT_GE(target.data, 2) << "the posts go on";
    EXPECT_LE(target.data, periods + 2) << "more than one post a period";
}

// A backlog ends the wait for a frame: the listener is behind, and each signal is posted at once.
TEST(MonitorTest, ABacklogEndsTheWaitForTheNextFrame) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPeriod = std::chrono::milliseconds(100);
    CCountingTarget target;
    CMonitorThread monitor;
    monitor.SetFrames(Clock::now(), kPeriod);
    monitor.Start(&target, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kLinkOk;
    });
    auto takeWithin = [&](std::chrono::milliseconds limit) {
        const int before = target.data;
        const Clock::time_point end = Clock::now() + limit;
        while (target.data == before && Clock::now() < end) {
            QCoreApplication::sendPostedEvents(&target);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        monitor.ClearPending();
        return target.data != before;
    };
    ASSERT_TRUE(takeWithin(std::chrono::seconds(2)));
    // The frame after this post is a period away; the monitor waits for it.
    const Clock::time_point posted = Clock::now();
    monitor.SetBacklog(true);
    ASSERT_TRUE(takeWithin(std::chrono::seconds(2)));
    EXPECT_LT(Clock::now() - posted, kPeriod * 3 / 4) << "the backlog waited for the frame";
    monitor.SetBacklog(false);
    monitor.Stop();
}

// Counts the link messages an object is sent or posted, as a watcher of the batches would.
class CMessageWatcher : public QObject {
  public:
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        if (e->type() == CLinkMessageEvent::EventType()) {
            ++messages;
        }
        return false;
    }
    int messages = 0;
};

// Holds every link message, as the view does while a channel changes.
class CHoldingFilter : public QObject {
  public:
    bool eventFilter(QObject* /*watched*/, QEvent* e) override {
        if (e->type() != CLinkMessageEvent::EventType()) {
            return false;
        }
        ++held;
        return true;
    }
    int held = 0;
};

// While each frame brings packets the pump reads them at the frames by itself and the monitor
// rests; once a frame finds nothing new the pump hands back and the monitor waits again. Every
// read comes as a link message, so that a watcher of the batches sees them all.
TEST_F(ListenerTest, WhilePacketsComeThePumpReadsAtTheFramesAndTheMonitorRests) {
    using Clock = std::chrono::steady_clock;
    CCountingView view;
    CMessageWatcher watcher;
    view.pump.installEventFilter(&watcher);
    LinkResetReadPosition();
    CRingWriter w;
    std::atomic<int> waits{0};
    view.pump.Start([&waits] {
        ++waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return kLinkOk;  // a signal each millisecond
    });
    view.pump.SetFrames(Clock::now(), std::chrono::milliseconds(20));
    int written = 0;
    auto runFor = [&](std::chrono::milliseconds ms, bool write) {
        const Clock::time_point end = Clock::now() + ms;
        while (Clock::now() < end) {
            if (write) {
                w.PutGroup(5, {static_cast<std::int16_t>(written++)});
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    runFor(std::chrono::milliseconds(200), true);
    ASSERT_TRUE(view.pump.IsPolling());
    const int waitsBefore = waits.load();
    const int messagesBefore = watcher.messages;
    runFor(std::chrono::milliseconds(400), true);
    EXPECT_TRUE(view.pump.IsPolling());
    EXPECT_LE(waits.load() - waitsBefore, 2) << "the monitor went on waiting and posting";
    EXPECT_GE(watcher.messages - messagesBefore, 10) << "reads at 20 ms frames the watcher missed";
    EXPECT_GE(view.groups, written - 30) << "the packets were not read at the frames";
    runFor(std::chrono::milliseconds(200), false);
    EXPECT_EQ(view.groups, written);
    EXPECT_FALSE(view.pump.IsPolling()) << "a frame without packets hands back";
    const int waitsIdle = waits.load();
    runFor(std::chrono::milliseconds(100), false);
    EXPECT_GT(waits.load(), waitsIdle) << "the monitor waits again";

    // A filter that holds the messages (as a channel change does) gets the monitor's again.
    runFor(std::chrono::milliseconds(200), true);
    ASSERT_TRUE(view.pump.IsPolling());
    CHoldingFilter hold;
    view.pump.installEventFilter(&hold);
    runFor(std::chrono::milliseconds(200), true);
    EXPECT_FALSE(view.pump.IsPolling());
    EXPECT_GE(hold.held, 3) << "the held reads stopped coming";
    view.pump.removeEventFilter(&hold);
    view.pump.Monitor().Stop();
}

class CFrame : public QWidget {
  public:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->accept();
    }
    int closes = 0;
};

TEST_F(ListenerTest, GoneStopsTheMonitorAndClosesTheFrameOnce) {
    CFrame frame;
    auto view = std::make_unique<CCountingView>();
    view->pump.SetGoneHandler([&frame] { frame.close(); });
    frame.show();
    view->pump.Start([] {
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
