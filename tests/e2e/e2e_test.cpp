// The real simulator and the real oscilloscope as two processes over real shared memory; this
// test attaches too, as a third program, to watch what the oscilloscope asks for.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QStandardPaths>

#include <vector>

#include "link/link.h"
#include "link/link_layout.h"
#include "link/link_state.h"
#include "platform/presence_lock.h"
#include "platform/shared_word.h"
#include "process_harness.h"

using namespace vq::link;
using namespace vq::test;

namespace {

// Drives the simulator and the oscilloscope as child processes and judges them from outside: by
// the channel sampling in shared memory, by the remote socket, by pictures, and by how the
// processes end. A typical test starts the simulator, attaches this process to it, starts the
// oscilloscope, and polls until channel 1 reads filter 2 in group 5, which shows that a request
// went through and took effect. The attach has to come before sampling is read, because the reads
// go through this process's own link. That link outlives a single test, so the fixture closes it
// and ends both children after each one.
constexpr QRgb kTrace0 = 0xFF3399;  // colour word 0x9933FF of the default table, as RGB

struct Sampling {
    std::uint32_t filter = 0, group = 0;
    bool operator==(const Sampling&) const = default;
};

// The result code is dropped, so a failed read is not reported. Both fields start at 0, and {0, 0}
// never equals the {2, 5} that the tests poll for, so polling simply goes on.
Sampling SamplingOf(std::int32_t channel) {
    Sampling s;
    LinkGetChannelSampling(channel, &s.filter, &s.group);
    return s;
}

// The newest complete sampling request for `channel` still in the transmit queue.
bool FindQueuedRequest(std::uint32_t channel, Sampling* out) {
    // Steps through the queue word by word rather than packet by packet, so a header is recognised
    // by its fields alone. Each match overwrites *out, so the one at the highest offset wins; with
    // no match *out is left untouched and the result is false.
    const std::uint8_t* tx = LinkAreaData(kAreaTransmit);
    const std::uint32_t lastStart = vq::platform::ReadWord(tx, kTxLastStartOffset);
    bool found = false;
    // A packet is two header words plus a payload whose length fits in 8 bits, so one that starts
    // at lastStart ends by lastStart + 2 + 255, which is the 257 here.
    for (std::uint32_t i = 0; i + 2 + kChanInfoDlen <= lastStart + 257 && i <= lastStart; ++i) {
        const std::uint32_t hw =
            vq::platform::ReadWord(tx, kTxSlotsOffset + 4 * std::size_t{i} + 4);
        // The second header word packs three fields: channel id in the low 16 bits, type in the
        // next 8, payload length in words in the top 8. A zero first word is taken as no packet.
        // The length must match exactly, so the channel fields read below lie inside the packet.
        if (vq::platform::ReadWord(tx, kTxSlotsOffset + 4 * std::size_t{i}) == 0 ||
            (hw & 0xFFFF) != kConfigChannelId || ((hw >> 16) & 0xFF) != kTypeSamplingRequest ||
            (hw >> 24) != kChanInfoDlen) {
            continue;
        }
        const std::size_t base = kTxSlotsOffset + 4 * std::size_t{i};
        if (vq::platform::ReadWord(tx, base + kChanNumberOffset) == channel) {
            out->filter = vq::platform::ReadWord(tx, base + kChanFilterOffset);
            out->group = vq::platform::ReadWord(tx, base + kChanGroupOffset);
            found = true;
        }
    }
    return found;
}

class EndToEndTest : public ::testing::Test {
  protected:
    // Also runs after a failed ASSERT or a skip, so either pointer may still be null and either
    // process may have ended already. The oscilloscope goes first, while the simulator is still
    // up. Being killed, it can leave its socket behind, which is why the folder is cleared last.
    void TearDown() override {
        if (scope && scope->state() != QProcess::NotRunning) {
            scope->kill();
            scope->waitForFinished(3000);
        }
        if (sim && sim->state() != QProcess::NotRunning) {
            sim->terminate();
            sim->waitForFinished(5000);
        }
        LinkClose(0);
        RemoveRemoteFolder();
    }
    QString Temp(const char* name) const { return QString::fromStdString(TempDir()) + "/" + name; }

    std::unique_ptr<QProcess> sim;
    std::unique_ptr<QProcess> scope;
};

TEST_F(EndToEndTest, ShowsTheFirstChannelAndEndsByItselfWhenTheSimulatorStops) {
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    // Read before the oscilloscope starts, so this is the simulator's own setting for channel 1
    // and the value that has to be handed back at the end.
    const Sampling before = SamplingOf(1);

    scope = StartOscilloscope(ScopeOptions());
    // The first eligible channel goes to filter 2 in group 5.
    ASSERT_TRUE(WaitUntil(
        [] {
            return SamplingOf(1) == Sampling{2, 5};
        },
        8000))
        << "the oscilloscope never asked for channel 1";
    vq::remote::CRemoteConnection remote;
    ASSERT_TRUE(ConnectRemote(*scope, &remote));
    const QJsonObject status = RemoteResult(remote, "status").toObject();
    EXPECT_EQ(status.value("attached"), QJsonValue(true));
    EXPECT_EQ(status.value("traces").toArray().first().toObject().value("channel"), QJsonValue(1));
    // Its trace is drawn: the default time base sweeps 2 s, so wait for a sweep's worth.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage image = ScreenshotImage(remote);
            // CountColor ignores the alpha byte, so kTrace0 matches opaque pixels although it
            // carries no alpha. A null image means the call failed; that counts as "not yet" and
            // is polled again.
            return !image.isNull() && CountColor(image, kTrace0) > 300;
        },
        8000))
        << "no trace-0 pixels in the display";

    sim->terminate();
    ASSERT_TRUE(sim->waitForFinished(5000));
    // Started only once the simulator has exited, so the printed time leaves out the simulator's
    // own shutdown. The figure is informative; the limit is the 5 s wait below.
    QElapsedTimer gone;
    gone.start();
    ASSERT_TRUE(scope->waitForFinished(5000)) << "the oscilloscope did not end by itself";
    std::printf("oscilloscope ended %lld ms after the simulator\n",
                static_cast<long long>(gone.elapsed()));
    EXPECT_EQ(scope->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scope->exitCode(), 0);
    EXPECT_FALSE(RemoteSocketExists(RemoteSocketPath(scope->processId())))
        << "the socket outlived the program";

    // This test still maps the queue: the channel's former sampling was queued on the way out.
    Sampling queued;
    // With the simulator gone, nobody is left to apply the request, so the channel record cannot
    // show it and the queue itself is searched. The earlier request for {2, 5} may still be there
    // too, hence the need for the last match.
    ASSERT_TRUE(FindQueuedRequest(1, &queued));
    EXPECT_EQ(queued, before);
}

// Follows the ring for the simulator's reports (type 0x48) about one channel.
class CReportWatcher {
  public:
    // The read position belongs to the link, not to this object, so two watchers at once would
    // take packets from each other. Create one before causing the change it is meant to see.
    CReportWatcher() { LinkResetReadPosition(); }
    // Groups reported for `channel` since the last call.
    std::vector<std::uint32_t> Groups(std::uint32_t channel) {
        std::vector<std::uint32_t> groups;
        std::int32_t level = 0;
        std::uint32_t n = 0;
        // A failed check looks the same as no reports; callers poll, so the next call tries again.
        if (LinkCheckForData(&level, &n) != kLinkOk) {
            return groups;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const PacketHeader* p = LinkNextPacket();
            if (p == nullptr)
                break;
            // The length check comes before the group is read, so a short packet is never read
            // past its end.
            if (p->chid == kConfigChannelId && p->type == kTypeChannelReport &&
                p->dlen >= kChanInfoDlen && ChannelInfoNumber(p) == channel) {
                // kChanGroupOffset counts bytes from the start of the packet; dividing by 4 turns
                // it into an index of 32-bit words.
                groups.push_back(reinterpret_cast<const std::uint32_t*>(p)[kChanGroupOffset / 4]);
            }
        }
        return groups;
    }
};

TEST_F(EndToEndTest, PutsAMovedChannelBackIntoGroup5EvenUnderChaos) {
    sim = StartSimulator({"--chaos"});
    ASSERT_TRUE(AttachToSimulator());
    scope = StartOscilloscope(ScopeOptions());
    ASSERT_TRUE(WaitUntil([] { return SamplingOf(1) == Sampling{2, 5}; }, 8000));
    // Another program moves the shown channel away, three times; the oscilloscope warns
    // (answered by the automation) and moves it back each time.
    for (int round = 0; round < 3; ++round) {
        // Created before the move, so that the report of group 3 lies ahead of the read position.
        // Polling SamplingOf every 20 ms could miss a channel that was put back between two looks;
        // the reports keep both steps.
        CReportWatcher watcher;
        ASSERT_EQ(LinkSetChannelSampling(1, 2, 3), kLinkOk);
        std::vector<std::uint32_t> seen;
        EXPECT_TRUE(WaitUntil(
            [&] {
                // Groups() consumes what it returns, so the reports are collected across polls.
                // {3} is not enough, {3, 5} or {3, 3, 5} is: there must be a move away and the
                // last word must be group 5.
                for (std::uint32_t g : watcher.Groups(1))
                    seen.push_back(g);
                return seen.size() >= 2 && seen.back() == 5;
            },
            5000))
            << "round " << round << ": channel 1 was not put back";
        // The wait above is only an EXPECT, so the test can get here with nothing seen, and
        // front() on an empty vector is undefined.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 3u) << "the move away was reported first";
        // A person does not move it again within milliseconds: give the oscilloscope the
        // moment it needs to see the channel back in group 5's list.
        QThread::msleep(1000);
    }
    // And whatever the chaos did meanwhile, the channel ends up in group 5.
    EXPECT_TRUE(WaitUntil([] { return SamplingOf(1).group == 5; }, 5000));
    EXPECT_EQ(scope->state(), QProcess::Running);
}

TEST_F(EndToEndTest, RetryBoxThenAttachesOnceTheSimulatorRuns) {
    ScopeOptions options;
    options.answer = "retry";
    // Leaves stderr on a pipe to this test instead of forwarding it; otherwise there would be
    // nothing to read below.
    options.forwardErrors = false;
    scope = StartOscilloscope(options);
    QByteArray log;
    scope->setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // No event loop runs here, so this call is what fetches the output. A timeout is
            // normal and its result is ignored. The text is accumulated because the message may
            // arrive in pieces.
            scope->waitForReadyRead(20);
            log += scope->readAllStandardError();
            return log.contains(
                "message: Oscilloscope Error: Unable to open the Hestral Application!");
        },
        8000))
        << "no retry box";
    // Searched in what has been read so far, without more waiting, so the hint has to reach stderr
    // no later than the box's message.
    EXPECT_TRUE(log.contains("start hestral-sim to simulate it")) << "no hint on stderr";
    EXPECT_EQ(scope->state(), QProcess::Running);
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    EXPECT_TRUE(WaitUntil(
        [] {
            return SamplingOf(1) == Sampling{2, 5};
        },
        8000))
        << "Retry did not attach";
    sim->terminate();
    sim->waitForFinished(5000);
    EXPECT_TRUE(scope->waitForFinished(5000));
    EXPECT_EQ(scope->exitCode(), 0);
}

// Counterpart of the orderly stop in the first test: the oscilloscope must still end by itself,
// and with exit code 0.
TEST_F(EndToEndTest, EndsByItselfWhenTheSimulatorCrashes) {
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    scope = StartOscilloscope(ScopeOptions());
    ASSERT_TRUE(WaitUntil([] { return SamplingOf(1) == Sampling{2, 5}; }, 8000));
    sim->kill();  // SIGKILL: the alive word is never cleared, the presence lock goes
    ASSERT_TRUE(sim->waitForFinished(5000));
    ASSERT_TRUE(scope->waitForFinished(5000)) << "the oscilloscope did not notice the crash";
    EXPECT_EQ(scope->exitCode(), 0);
}

TEST_F(EndToEndTest, ScreenshotUnderXvfbShowsTheFormAndALiveTrace) {
    // Decided before any process is started, so a skipped test leaves only null pointers for
    // TearDown.
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    const QString shot = Temp("window.png");
    ScopeOptions options;
    // "xcb" makes StartOscilloscope run the program through xvfb-run, so `scope` is that wrapper
    // process. The waits are longer here because an X server has to start and stop as well.
    options.platform = "xcb";
    options.windowSnapshot = shot;
    scope = StartOscilloscope(options);
    ASSERT_TRUE(WaitUntil(
        [&] {
            // The file is loaded afresh on each poll. While it is missing or cannot be decoded the
            // image is null, which just means another try.
            QImage image(shot);
            return !image.isNull() && CountColor(image, kTrace0) > 300;
        },
        15000))
        << "no window picture with a trace";
    const QImage image(shot);
    EXPECT_GE(image.width(), 900) << "the form is 662 dialog units wide";
    EXPECT_GE(image.height(), 550);
    if (const char* keep = std::getenv("VQ_KEEP_SCREENSHOT")) {
        image.save(QString::fromLocal8Bit(keep));
    }
    sim->terminate();
    sim->waitForFinished(5000);
    EXPECT_TRUE(scope->waitForFinished(8000));
}

// No simulator is started, so the box is certain to come up. Declining it is an ordinary end,
// hence exit code 0.
TEST_F(EndToEndTest, CancelInTheRetryBoxEndsTheProgram) {
    ScopeOptions options;
    options.answer = "cancel";
    scope = StartOscilloscope(options);
    ASSERT_TRUE(scope->waitForFinished(8000));
    EXPECT_EQ(scope->exitCode(), 0);
}

}  // namespace

namespace {

// A lab's script as it would run: both traces, a time base, a single shot on a NORMAL trigger,
// wait for it, keep the picture and the settings.
TEST_F(EndToEndTest, ASingleShotScriptedThroughTheSocket) {
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    scope = StartOscilloscope(ScopeOptions());
    vq::remote::CRemoteConnection remote;
    ASSERT_TRUE(ConnectRemote(*scope, &remote));

    const QJsonObject set = RemoteResult(remote, "set",
                                         {{"trace2.enabled", true},
                                          {"timebase_ms", 20},
                                          {"trigger.mode", "normal"},
                                          {"trigger.level", 0},
                                          {"trigger.single_shot", true}})
                                .toObject();
    EXPECT_EQ(set.value("timebase_ms"), QJsonValue(20));
    // What the window did, the acquisition system saw: channel 2 moved to group 5.
    EXPECT_TRUE(WaitUntil([] { return SamplingOf(2) == Sampling{2, 5}; }, 5000));

    // The 10 s given to the oscilloscope is shorter than the 15 s RemoteResult allows for an
    // answer, so a shot that never comes is reported by the oscilloscope rather than as a missing
    // reply.
    const QJsonObject shot =
        RemoteResult(remote, "wait", {{"until", "single_shot"}, {"timeout_ms", 10000}}).toObject();
    EXPECT_EQ(shot.value("event"), QJsonValue("single_shot"));
    const QJsonObject status = RemoteResult(remote, "status").toObject();
    EXPECT_EQ(status.value("play"), QJsonValue("pause"));

    const QString png = Temp("shot.png");
    EXPECT_EQ(RemoteResult(remote, "screenshot", {{"path", png}}).toObject().value("path"),
              QJsonValue(png));
    EXPECT_GT(CountColor(QImage(png), kTrace0), 100);
    const QString ocf = Temp("shot.ocf");
    RemoteResult(remote, "save", {{"path", ocf}});
    // The result of "save" is not looked at, because a missing file has size 0 and fails here too.
    EXPECT_EQ(QFile(ocf).size(), 101);

    // Play arms the next shot; a sweep-by-sweep wait works without single shot.
    RemoteResult(remote, "set", {{"trigger.single_shot", false}, {"trigger.mode", "auto"}});
    RemoteResult(remote, "play");
    EXPECT_EQ(RemoteResult(remote, "wait", {{"timeout_ms", 5000}}).toObject().value("event"),
              QJsonValue("sweep"));
    EXPECT_EQ(scope->state(), QProcess::Running);
}

struct CtlRun {
    int exitCode = -1;
    QByteArray out, err;
};

// Blocks until the tool ends, up to 30 s, and keeps stdout and stderr apart, since answers are
// parsed from one and errors from the other.
CtlRun RunCtl(const QStringList& args) {
    QProcess ctl;
    ctl.start(QString::fromStdString(ExecutablePath("remote/ctl/oscilloscope-ctl")), args);
    ctl.waitForFinished(30000);
    return {ctl.exitCode(), ctl.readAllStandardOutput(), ctl.readAllStandardError()};
}

TEST_F(EndToEndTest, OscilloscopeCtlFindsTheRunningProgram) {
    // The tests below tell four exit codes apart: 0 for success, 1 when the oscilloscope refuses
    // the request, 2 when no oscilloscope is found, 3 for a malformed command line.
    EXPECT_EQ(RunCtl({"status"}).exitCode, 2) << "none running yet";
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    scope = StartOscilloscope(ScopeOptions());
    vq::remote::CRemoteConnection remote;
    // Waits until the socket accepts connections; without this the first RunCtl could run too
    // early and get exit code 2.
    ASSERT_TRUE(ConnectRemote(*scope, &remote));

    const CtlRun status = RunCtl({"status"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(status.out).object().value("attached"), QJsonValue(true));

    const CtlRun set = RunCtl({"--pid", QString::number(scope->processId()), "set", "timebase_ms=5",
                               "trigger.slope=fall"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    // A separate run of the tool, so the values must have been kept by the oscilloscope. The
    // comparison is exact: an extra key in the answer, or "5" as text instead of a number, would
    // fail.
    const CtlRun get = RunCtl({"get", "timebase_ms", "trigger.slope"});
    EXPECT_EQ(QJsonDocument::fromJson(get.out).object(),
              (QJsonObject{{"timebase_ms", 5}, {"trigger.slope", "fall"}}));

    const CtlRun bad = RunCtl({"set", "trigger.slope=sideways"});
    EXPECT_EQ(bad.exitCode, 1);
    // -32602 is the JSON-RPC code for invalid params; the tool passes the error object on as JSON
    // on stderr.
    EXPECT_EQ(QJsonDocument::fromJson(bad.err).object().value("code"), QJsonValue(-32602));
    EXPECT_EQ(RunCtl({"--pid", "1", "status"}).exitCode, 2) << "no oscilloscope of that pid";
    EXPECT_EQ(RunCtl({"set", "timebase_ms"}).exitCode, 3) << "a wrong command line";
}

TEST_F(EndToEndTest, WithoutTheSettingNoSocketIsOpened) {
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    ScopeOptions options;
    options.remote = false;
    scope = StartOscilloscope(options);
    // With no socket to ask, shared memory shows that the program is up and attached. The pause
    // after it gives a socket that opens late the time to appear, so that its absence means
    // something.
    ASSERT_TRUE(WaitUntil([] { return SamplingOf(1) == Sampling{2, 5}; }, 8000));
    QThread::msleep(500);
    EXPECT_FALSE(RemoteSocketExists(RemoteSocketPath(scope->processId())));
    EXPECT_EQ(RunCtl({"status"}).exitCode, 2);
}

// Scripts outside the repository still use the timed automation commands.
TEST_F(EndToEndTest, TheAutomationScriptStillDrivesTheWindow) {
    sim = StartSimulator();
    ASSERT_TRUE(AttachToSimulator());
    ScopeOptions options;
    options.remote = false;
    options.script = "1500:click:1003";  // "Channel 2" ticked
    scope = StartOscilloscope(options);
    // The remote interface is off, so the click can only be seen by its effect: channel 2 moving
    // to filter 2 in group 5.
    EXPECT_TRUE(WaitUntil(
        [] {
            return SamplingOf(2) == Sampling{2, 5};
        },
        8000))
        << "the script's click did not reach the view";
}

}  // namespace
