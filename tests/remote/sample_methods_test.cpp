// samples on the real frame and view, fed with packets of a known signal from the in-process
// publisher, called as the server calls them.
#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/measure_tools.h"
#include "dsp/trace_filter.h"
#include "remote/client.h"
#include "remote/method_calls.h"
#include "remote/sample_methods.h"
#include "remote/scope_methods.h"
#include "support/test_env.h"
#include "view/frame_fixture.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using remote::kInvalidParams;
using remote::kNotPossibleNow;

// Every 16-bit value appears, the extremes included, so the byte order and the sign show; the
// two traces differ.
std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    // 7919 is odd, so its products modulo 65536 run through each 16-bit value once in any 65536
    // consecutive i. The cast to 16 bits does the modulo: i = 5 gives 39595, which reads as -25941
    // once signed.
    const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 7919U));
    // In two's complement ~x is -x - 1, so i = 0 gives -1 and i = 5 gives -156. The difference a -
    // b is 7950 * i + 1 modulo 65536, which is odd, so the two traces never agree at the same i
    // and swapped traces cannot go unnoticed.
    const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(~(i * 31U)));
    return {a, b};
}

// Wall clock in seconds, because it is compared with the time field of an answer; a steady clock
// has another zero point.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Turns the data field of a trace back into samples, two bytes each with the low byte first. A
// value that is not a string decodes to no samples, and an odd last byte is left out, so callers
// compare the whole vector and see a wrong length too.
std::vector<std::int16_t> Decode(const QJsonValue& data) {
    const QByteArray raw = QByteArray::fromBase64(data.toString().toLatin1());
    std::vector<std::int16_t> out;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        // Through uint8_t first: where char is signed, a low byte of 0xff would otherwise widen to
        // -1 and set all the bits of the high byte.
        const auto lo = static_cast<std::uint8_t>(raw[i]);
        const auto hi = static_cast<std::uint8_t>(raw[i + 1]);
        // Bytes 00 80 make 0x8000, which is -32768 as int16_t.
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8U))));
    }
    return out;
}

// Calls made with Call go straight to m_server in this process, with no socket between. The
// answers are then checked against the history that the view's model holds.
class SampleMethodsTest : public CaptureFixture, public CMethodCalls {
  protected:
    // Bases are constructed before members, so the base gets the address of a server that is not
    // constructed yet. It must do no more than keep the pointer during construction.
    SampleMethodsTest() : CMethodCalls(&m_server) {}

    void SetUp() override {
        CaptureFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be asked for here before the frame and the view are used.
        if (HasFatalFailure()) {
            return;
        }
        app::CMeasureTools* tools = Frame().MeasureTools();
        ASSERT_NE(tools, nullptr);
        // The scope methods are needed beside samples because a test pauses through the "pause"
        // method.
        remote::AddScopeMethods(m_server, *view, tools);
        remote::AddSampleMethods(m_server, *view, tools);
        PutChannel(1, 2, 1);
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        // Taken last, after the channels are set, so that whatever the history already holds is
        // not mistaken for fed samples.
        start = static_cast<qint64>(view->Model().m_history[0].size());
    }

    // The expected samples straight from the model. Here t counts from 0, while the methods count
    // traces from 1, so trace 2 of an answer is compared with History(1, ...). The range must lie
    // inside the history: nothing checks it here.
    std::vector<std::int16_t> History(std::uint32_t t, qint64 first, qint64 count) const {
        std::vector<std::int16_t> out;
        for (qint64 i = first; i < first + count; ++i) {
            out.push_back(
                static_cast<std::int16_t>(view->Model().m_history[t][static_cast<std::size_t>(i)]));
        }
        return out;
    }

    // Length of the history when the test body begins. Sample i of the first feed is at position
    // start + i.
    qint64 start = 0;

  private:
    remote::CRemoteServer m_server;
};

// 70000 samples are more than two seconds at 30000 per second, so the newest second, a range in
// the middle and the whole history are three different stretches of data.
TEST_F(SampleMethodsTest, SamplesAreTheHistoryBitForBit) {
    // The two clock readings enclose the feeding, and so the moment at which the newest sample was
    // taken.
    const double before = Now();
    FeedN(70000, Signal);
    const double after = Now();
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
    ASSERT_EQ(size, start + 70000);

    // The newest second of both traces, and a range by position of one trace.
    const QJsonObject newest = Result(Call("samples", {{"seconds", 1}}));
    EXPECT_EQ(newest.value("rate"), QJsonValue(30000));
    // Positions count from the oldest sample held, so the newest second covers size - 30000 to
    // size - 1.
    EXPECT_EQ(newest.value("first"), QJsonValue(size - 30000));
    EXPECT_EQ(newest.value("count"), QJsonValue(30000));
    EXPECT_EQ(newest.value("history_samples"), QJsonValue(size));
    const QJsonArray traces = newest.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    for (std::uint32_t t = 0; t < 2; ++t) {
        const QJsonObject tr = traces[static_cast<qsizetype>(t)].toObject();
        EXPECT_EQ(tr.value("trace"), QJsonValue(static_cast<int>(t + 1)));
        EXPECT_EQ(tr.value("channel"), QJsonValue(static_cast<int>(t + 1)));
        EXPECT_EQ(tr.value("unit"), QJsonValue("uV"));
        // 8191 / 32764 is exactly 0.25, so one step of the raw value is a quarter of a microvolt.
        EXPECT_DOUBLE_EQ(tr.value("scale").toDouble(), 8191.0 / 32764);
        EXPECT_EQ(tr.value("filtered"), QJsonValue(false));
        const std::vector<std::int16_t> got = Decode(tr.value("data"));
        // ASSERT rather than EXPECT: it also proves that got is not empty before got.back() is
        // read below.
        ASSERT_EQ(got, History(t, size - 30000, 30000)) << "trace " << t + 1;
        // And what was published.
        EXPECT_EQ(got.back(), t == 0 ? Signal(69999).first : Signal(69999).second);
    }
    // The first sample of the second was taken in one second before the newest, which came
    // while the packets were fed.
    const double time = newest.value("time").toDouble();
    // The 0.1 s on each side is a tolerance for how exactly the newest sample's time is known.
    EXPECT_GE(time, before - 1.0 - 0.1);
    EXPECT_LE(time, after - 1.0 + 0.1);

    // Positions start + 123 to start + 40122, more than a second of trace 2 alone. The range
    // begins 39877 samples before the newest second does, so its time must be about 1.329 s
    // earlier.
    const QJsonObject ranged =
        Result(Call("samples", {{"trace", 2}, {"first", start + 123}, {"count", 40000}}));
    EXPECT_EQ(ranged.value("first"), QJsonValue(start + 123));
    const QJsonArray one = ranged.value("traces").toArray();
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].toObject().value("trace"), QJsonValue(2));
    EXPECT_EQ(Decode(one[0].toObject().value("data")), History(1, start + 123, 40000));
    // Positions of one time line: the first sample's time is its distance from the newest.
    EXPECT_NEAR(ranged.value("time").toDouble(),
                time - static_cast<double>(size - 30000 - start - 123) / 30000, 1e-6);

    // first alone: to the end; the whole history and more seconds than it holds alike.
    const QJsonObject rest = Result(Call("samples", {{"trace", 1}, {"first", size - 5}}));
    EXPECT_EQ(rest.value("count"), QJsonValue(5));
    // 300 seconds would be 9000000 samples. A request in seconds is cut to what the history holds,
    // whereas a range by first and count that does not fit is refused.
    const QJsonObject all = Result(Call("samples", {{"trace", 1}, {"seconds", 300}}));
    EXPECT_EQ(all.value("first"), QJsonValue(0));
    EXPECT_EQ(all.value("count"), QJsonValue(size));
    EXPECT_EQ(Decode(all.value("traces").toArray()[0].toObject().value("data")),
              History(0, 0, size));
}

// The filter belongs to the display, so the answer flags it per trace and still carries the
// unfiltered samples.
TEST_F(SampleMethodsTest, TheHistoryStaysWhereItWasWhilePausedAndAFilterIsOnlyReported) {
    FeedN(9000, Signal);
    ASSERT_EQ(Result(Call("pause")).value("play"), QJsonValue("pause"));
    view->Neural().SetDisplayFilter(0, dsp::FilterKind::SpikeBand);
    FeedN(3000, Signal);  // not captured while paused
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
    // 9000 and not 12000: the 3000 packets fed during the pause did not move the history, so
    // positions read before a pause stay valid in it.
    ASSERT_EQ(size, start + 9000);
    const QJsonObject r = Result(Call("samples", {{"seconds", 0.1}}));
    // 0.1 s at 30000 samples per second.
    EXPECT_EQ(r.value("count"), QJsonValue(3000));
    const QJsonArray traces = r.value("traces").toArray();
    ASSERT_EQ(traces.size(), 2);
    EXPECT_EQ(traces[0].toObject().value("filtered"), QJsonValue(true));
    EXPECT_EQ(traces[1].toObject().value("filtered"), QJsonValue(false));
    // Raw, whatever the display draws.
    EXPECT_EQ(Decode(traces[0].toObject().value("data")), History(0, size - 3000, 3000));
    view->Neural().SetDisplayFilter(0, dsp::FilterKind::None);

    // An empty range is an empty answer, not an error.
    const QJsonObject none = Result(Call("samples", {{"first", size}, {"count", 0}}));
    // A first equal to the history's size is one past the newest sample and is accepted with a
    // count of 0; the next test shows size + 1 refused.
    EXPECT_EQ(none.value("count"), QJsonValue(0));
    EXPECT_EQ(none.value("traces").toArray()[0].toObject().value("data"), QJsonValue(""));
}

// One call that must be refused: the text to print when the check fails, the parameters to send
// and the error code expected. The subscription tests use it too.
struct BadSamples {
    const char* name;
    QJsonObject params;
    int code;
};

TEST_F(SampleMethodsTest, BadRequestsAreClearErrors) {
    // Gives the history at least 3000 samples, so that size - 10 in the ranges below is a valid
    // start.
    FeedN(3000, Signal);
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
    // The limits are probed just outside: 9000001 is 300 s times 30000 plus one, and 11 samples
    // from size - 10 end one past the newest. The values 1e300 and 1e18 show that huge numbers are
    // refused too.
    const BadSamples cases[] = {
        {"nothing asked", {}, kInvalidParams},
        {"unknown parameter", {{"seconds", 1}, {"samples", 3}}, kInvalidParams},
        {"seconds as text", {{"seconds", "1"}}, kInvalidParams},
        {"negative seconds", {{"seconds", -1}}, kInvalidParams},
        {"more than 300 s", {{"seconds", 300.001}}, kInvalidParams},
        {"huge seconds", {{"seconds", 1e300}}, kInvalidParams},
        {"seconds and first", {{"seconds", 1}, {"first", 0}}, kInvalidParams},
        {"count without first", {{"count", 10}}, kInvalidParams},
        {"negative first", {{"first", -1}, {"count", 1}}, kInvalidParams},
        {"fractional first", {{"first", 0.5}, {"count", 1}}, kInvalidParams},
        {"first as bool", {{"first", true}}, kInvalidParams},
        {"negative count", {{"first", 0}, {"count", -1}}, kInvalidParams},
        {"count beyond 300 s", {{"first", 0}, {"count", 9000001}}, kInvalidParams},
        {"huge count", {{"first", 0}, {"count", 1e18}}, kInvalidParams},
        {"first beyond the history", {{"first", size + 1}, {"count", 0}}, kInvalidParams},
        {"range beyond the history", {{"first", size - 10}, {"count", 11}}, kInvalidParams},
        {"trace 3", {{"trace", 3}, {"seconds", 1}}, kInvalidParams},
        {"trace as text", {{"trace", "1"}, {"seconds", 1}}, kInvalidParams},
    };
    for (const BadSamples& c : cases) {
        const QJsonObject answer = Call("samples", c.params);
        EXPECT_EQ(Code(answer), c.code) << c.name;
        EXPECT_FALSE(Message(answer).isEmpty()) << c.name;
    }
    const QJsonObject beyond = Call("samples", {{"first", size - 10}, {"count", 11}});
    // The error carries the history's size, from which a client can work out a range that fits.
    EXPECT_EQ(beyond.value("error").toObject().value("data").toObject().value("history_samples"),
              QJsonValue(size));

    // A trace without a channel has no samples of its own.
    RemoveChannel(1);
    // The parameters are valid but the trace has no channel at the moment, hence another code than
    // for bad parameters.
    EXPECT_EQ(Code(Call("samples", {{"trace", 2}, {"seconds", 1}})), kNotPossibleNow);
    // With no trace named, one without a channel is left out of the answer instead of failing the
    // call. Only when none is left does the call fail, as the last check shows.
    const QJsonObject one = Result(Call("samples", {{"seconds", 1}}));
    EXPECT_EQ(one.value("traces").toArray().size(), 1);
    RemoveChannel(0);
    EXPECT_EQ(Message(Call("samples", {{"seconds", 1}})), QString("No trace is switched on."));
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Subscriptions through the real server on a socket, read by a client in this thread between
// turns of the event loop (which runs the server and the subscription's timer).
class SubscriptionTest : public SampleMethodsTest {
  protected:
    void SetUp() override {
        SampleMethodsTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Gives each test run in this process a folder of its own, so no test meets the socket of
        // an earlier one.
        static int count = 0;
        folder = TempDir() + "/subs-" + std::to_string(++count);
        std::string error;
        ASSERT_TRUE(live.Listen(folder, "s.sock", &error)) << error;
        // A second server beside m_server: Ask goes over the socket to this one, while Call still
        // reaches m_server in-process.
        remote::AddSampleMethods(live, *view, Frame().MeasureTools());
        ASSERT_TRUE(client.Connect(folder + "/s.sock"));
    }

    static QByteArray Line(qint64 id, const char* method, const QJsonObject& params) {
        QJsonObject r{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
        if (!params.isEmpty()) {
            r.insert("params", params);
        }
        // The compact form has no line breaks inside, which matters because a newline ends a
        // message.
        return QJsonDocument(r).toJson(QJsonDocument::Compact) + '\n';
    }

    // Serves for `ms`, reading what comes when `read`.
    void Serve(int ms, bool read = true) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QByteArray line;
            // A timeout of 0 takes only what has already come. Waiting here would block the thread
            // that the server needs in order to send. Without read the lines stay in the
            // connection, which is how a test plays a stalled client.
            while (read && client.ReadLine(&line, 0)) {
                Take(QJsonDocument::fromJson(line).object());
            }
        }
    }

    // Sorts by the JSON-RPC rule that an answer carries an id and a notification does not. Blocks
    // may come in while an answer is awaited, so they are kept apart instead of being taken for
    // it.
    void Take(const QJsonObject& m) {
        if (m.contains("id")) {
            answers.push_back(m);
        } else if (m.value("method") == QJsonValue("samples")) {
            blocks.push_back(m.value("params").toObject());
        } else {
            events.push_back(m.value("params").toObject());
        }
    }

    // Sends one request and serves the loop until one more answer is there. The id is not
    // compared, so only one request may be open at a time. After 10 seconds it gives up and
    // returns an empty object.
    QJsonObject Ask(qint64 id, const char* method, const QJsonObject& params = {}) {
        const std::size_t before = answers.size();
        EXPECT_TRUE(client.Send(Line(id, method, params)));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (answers.size() == before && std::chrono::steady_clock::now() < end) {
            Serve(5);
        }
        return answers.size() > before ? answers.back() : QJsonObject();
    }

    // Feeds n packets in chunks with the event loop running between them, as packets come.
    void FeedLive(std::size_t n, std::size_t offset, bool read = true) {
        // A chunk of 3000 is 0.1 s of signal but is served for only 25 ms, so the samples come up
        // to four times as fast as real ones.
        for (std::size_t done = 0; done < n; done += 3000) {
            for (std::size_t i = done; i < std::min(n, done + 3000); ++i) {
                const auto [a, b] = Signal(offset + i);
                pub.PublishGroupPacket(5, {a, b});
            }
            Deliver();
            Serve(25, read);
        }
    }

    std::string folder;
    // Declared before client, so it is destroyed after it.
    remote::CRemoteServer live;
    remote::CRemoteConnection client;
    // Filled by Take in the order of arrival.
    std::vector<QJsonObject> answers, blocks, events;
};

TEST_F(SubscriptionTest, EverySampleArrivesInOrderWhileTheClientKeepsUp) {
    FeedN(1000, Signal);
    const QJsonObject r = Result(Ask(1, "subscribe", {{"events", true}}));
    EXPECT_EQ(r.value("traces").toArray(), (QJsonArray{1, 2}));
    const auto number = static_cast<std::uint64_t>(r.value("number").toInteger());
    // The subscription's number is the running count of samples appended so far, so the first
    // block must begin with the next sample fed.
    ASSERT_EQ(number, view->Model().m_history[0].Appended());
    // The same point as a position in the history, needed for History at the end.
    const auto size0 = static_cast<qint64>(view->Model().m_history[0].size());
    FeedLive(66000, 1000);  // more than a sweep at 201 ms/DIV
    // Time for the subscription's timer to send what the last chunk left.
    Serve(200);
    ASSERT_FALSE(blocks.empty());
    std::vector<std::int16_t> got[2];
    std::uint64_t next = number;
    // Each block must begin where the one before it ended: if a block has number 1000 and count
    // 600, the next must have number 1600. A gap, a repeat or a swap fails here, before the
    // samples are compared.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const QJsonObject& b = blocks[i];
        ASSERT_EQ(b.value("sequence").toInteger(), static_cast<qint64>(i));
        ASSERT_EQ(static_cast<std::uint64_t>(b.value("number").toInteger()), next) << i;
        ASSERT_EQ(b.value("dropped"), QJsonValue(0));
        EXPECT_EQ(b.value("rate"), QJsonValue(30000));
        next += static_cast<std::uint64_t>(b.value("count").toInteger());
        const QJsonArray traces = b.value("traces").toArray();
        ASSERT_EQ(traces.size(), 2);
        for (std::uint32_t t = 0; t < 2; ++t) {
            const std::vector<std::int16_t> part = Decode(traces[t].toObject().value("data"));
            got[t].insert(got[t].end(), part.begin(), part.end());
        }
    }
    EXPECT_EQ(next, view->Model().m_history[0].Appended()) << "the newest did not arrive";
    for (std::uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(got[t], History(t, size0, 66000)) << "trace " << t + 1;
    }
    bool sweepEnd = false;
    for (const QJsonObject& e : events) {
        sweepEnd = sweepEnd || e.value("event") == QJsonValue("sweep_end");
    }
    EXPECT_TRUE(sweepEnd);

    // Unsubscribed: nothing more comes.
    EXPECT_EQ(Result(Ask(2, "unsubscribe")).value("unsubscribed"), QJsonValue(true));
    // Blocks sent before the answer have been read by now, so any growth from here on would come
    // after the unsubscribing.
    const std::size_t had = blocks.size();
    FeedLive(3000, 67000);
    Serve(100);
    EXPECT_EQ(blocks.size(), had);
    // Unsubscribing again is no error; the answer just says that there was nothing to end.
    EXPECT_EQ(Result(Ask(3, "unsubscribe")).value("unsubscribed"), QJsonValue(false));
}

TEST_F(SubscriptionTest, AStalledClientIsDroppedBoundedlyThenGoesOnFromTheNewest) {
    // A queue of 100 ms holds 3000 samples of each trace. The feed below is 8 s of signal, about
    // 1.3 MB once in Base64, so the queue overflows many times over.
    Result(Ask(1, "subscribe", {{"queue_ms", 100}, {"interval_ms", 20}}));
    // Seconds of samples while the client reads nothing: the connection and the queue fill.
    FeedLive(240000, 0, false);
    const std::uint64_t stalledAt = view->Model().m_history[0].Appended();
    // Reading again: the blocks held back arrive, one says how many were dropped, and from
    // there on they follow each other again up to the newest.
    FeedLive(6000, 240000);
    Serve(300);
    ASSERT_FALSE(blocks.empty());
    // Adds up all the losses reported and keeps the index of the last block that reports one.
    qint64 dropped = 0;
    std::size_t resumed = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The sequence counts the blocks that are sent, so it has no gap even where samples were
        // dropped. Only dropped and the jump in number show the loss.
        EXPECT_EQ(blocks[i].value("sequence").toInteger(), static_cast<qint64>(i));
        if (blocks[i].value("dropped").toInteger() > 0) {
            dropped += blocks[i].value("dropped").toInteger();
            resumed = i;
        }
    }
    EXPECT_GT(dropped, 0);
    // Blocks sent before the queue overflowed must come first, so the block reporting the loss
    // cannot be the first one.
    ASSERT_GT(resumed, 0U);
    EXPECT_GE(static_cast<std::uint64_t>(blocks[resumed].value("number").toInteger()) + 240000,
              stalledAt)
        << "it went on from the newest";
    for (std::size_t i = resumed + 1; i < blocks.size(); ++i) {
        EXPECT_EQ(
            blocks[i].value("number").toInteger(),
            blocks[i - 1].value("number").toInteger() + blocks[i - 1].value("count").toInteger());
    }
    // The last block must end at the newest sample, so the client has caught up completely.
    const QJsonObject& last = blocks.back();
    EXPECT_EQ(static_cast<std::uint64_t>(last.value("number").toInteger() +
                                         last.value("count").toInteger()),
              view->Model().m_history[0].Appended());
}

TEST_F(SubscriptionTest, BadSubscriptionsAreRefusedAndAClosedConnectionEndsItsOwn) {
    // 51 and 99 lie one outside the limits of 50 ms and 100 ms. An interval of 20 and a queue of
    // 100 are accepted in the test above.
    const BadSamples cases[] = {
        {"interval below 20 ms", {{"interval_ms", 10}}, kInvalidParams},
        {"interval above 50 ms", {{"interval_ms", 51}}, kInvalidParams},
        {"queue too short", {{"queue_ms", 99}}, kInvalidParams},
        {"events as text", {{"events", "yes"}}, kInvalidParams},
        {"unknown parameter", {{"seconds", 1}}, kInvalidParams},
        {"trace 0", {{"trace", 0}}, kInvalidParams},
    };
    qint64 id = 1;
    // A refused request must leave no subscription behind, or the valid one further down would be
    // refused as the second on its connection.
    for (const BadSamples& c : cases) {
        EXPECT_EQ(Code(Ask(id++, "subscribe", c.params)), c.code) << c.name;
    }
    // Made in-process, a call has no connection to send to.
    EXPECT_EQ(Code(Call("subscribe")), kNotPossibleNow);
    Result(Ask(id++, "subscribe", {{"trace", 1}}));
    EXPECT_EQ(Code(Ask(id++, "subscribe")), kNotPossibleNow) << "subscribed twice";

    // The client goes: its subscription with it, and the next connection subscribes afresh.
    client.Close();
    // Turns the event loop with new samples to send, so that the server meets the closed
    // connection while the subscription is due to send.
    FeedLive(3000, 0);
    ASSERT_TRUE(client.Connect(folder + "/s.sock"));
    // Forgets the blocks of the first subscription, so that the front one below belongs to the
    // second.
    blocks.clear();
    EXPECT_EQ(Result(Ask(id++, "subscribe", {{"trace", 2}})).value("traces"), QJsonArray{2});
    FeedLive(3000, 3000);
    Serve(100);
    ASSERT_FALSE(blocks.empty());
    // Numbering from 0 again shows that nothing of the old subscription was carried over.
    EXPECT_EQ(blocks.front().value("sequence"), QJsonValue(0));
}

}  // namespace
}  // namespace vq::test
