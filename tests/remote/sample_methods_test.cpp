// samples on the real frame and view, fed with packets of a known signal from the in-process
// publisher, called as the server calls them.
#include <QJsonArray>

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/measure_tools.h"
#include "dsp/trace_filter.h"
#include "remote/method_calls.h"
#include "remote/sample_methods.h"
#include "remote/scope_methods.h"
#include "view/frame_fixture.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using remote::kInvalidParams;
using remote::kNotPossibleNow;

// Every 16-bit value appears, the extremes included, so the byte order and the sign show; the
// two traces differ.
std::pair<std::int16_t, std::int16_t> Signal(std::size_t i) {
    const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 7919U));
    const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(~(i * 31U)));
    return {a, b};
}

double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::int16_t> Decode(const QJsonValue& data) {
    const QByteArray raw = QByteArray::fromBase64(data.toString().toLatin1());
    std::vector<std::int16_t> out;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const auto lo = static_cast<std::uint8_t>(raw[i]);
        const auto hi = static_cast<std::uint8_t>(raw[i + 1]);
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8U))));
    }
    return out;
}

class SampleMethodsTest : public CaptureFixture, public CMethodCalls {
  protected:
    SampleMethodsTest() : CMethodCalls(&m_server) {}

    void SetUp() override {
        CaptureFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        app::CMeasureTools* tools = Frame().MeasureTools();
        ASSERT_NE(tools, nullptr);
        remote::AddScopeMethods(m_server, *view, tools);
        remote::AddSampleMethods(m_server, *view, tools);
        PutChannel(1, 2, 1);
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        start = static_cast<qint64>(view->Model().m_history[0].size());
    }

    std::vector<std::int16_t> History(std::uint32_t t, qint64 first, qint64 count) const {
        std::vector<std::int16_t> out;
        for (qint64 i = first; i < first + count; ++i) {
            out.push_back(
                static_cast<std::int16_t>(view->Model().m_history[t][static_cast<std::size_t>(i)]));
        }
        return out;
    }

    qint64 start = 0;

  private:
    remote::CRemoteServer m_server;
};

TEST_F(SampleMethodsTest, SamplesAreTheHistoryBitForBit) {
    const double before = Now();
    FeedN(70000, Signal);
    const double after = Now();
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
    ASSERT_EQ(size, start + 70000);

    // The newest second of both traces, and a range by position of one trace.
    const QJsonObject newest = Result(Call("samples", {{"seconds", 1}}));
    EXPECT_EQ(newest.value("rate"), QJsonValue(30000));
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
        EXPECT_DOUBLE_EQ(tr.value("scale").toDouble(), 8191.0 / 32764);
        EXPECT_EQ(tr.value("filtered"), QJsonValue(false));
        const std::vector<std::int16_t> got = Decode(tr.value("data"));
        ASSERT_EQ(got, History(t, size - 30000, 30000)) << "trace " << t + 1;
        // And what was published.
        EXPECT_EQ(got.back(), t == 0 ? Signal(69999).first : Signal(69999).second);
    }
    // The first sample of the second was taken in one second before the newest, which came
    // while the packets were fed.
    const double time = newest.value("time").toDouble();
    EXPECT_GE(time, before - 1.0 - 0.1);
    EXPECT_LE(time, after - 1.0 + 0.1);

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
    const QJsonObject all = Result(Call("samples", {{"trace", 1}, {"seconds", 300}}));
    EXPECT_EQ(all.value("first"), QJsonValue(0));
    EXPECT_EQ(all.value("count"), QJsonValue(size));
    EXPECT_EQ(Decode(all.value("traces").toArray()[0].toObject().value("data")),
              History(0, 0, size));
}

TEST_F(SampleMethodsTest, TheHistoryStaysWhereItWasWhilePausedAndAFilterIsOnlyReported) {
    FeedN(9000, Signal);
    ASSERT_EQ(Result(Call("pause")).value("play"), QJsonValue("pause"));
    view->Neural().SetDisplayFilter(0, dsp::FilterKind::SpikeBand);
    FeedN(3000, Signal);  // not captured while paused
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
    ASSERT_EQ(size, start + 9000);
    const QJsonObject r = Result(Call("samples", {{"seconds", 0.1}}));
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
    EXPECT_EQ(none.value("count"), QJsonValue(0));
    EXPECT_EQ(none.value("traces").toArray()[0].toObject().value("data"), QJsonValue(""));
}

struct BadSamples {
    const char* name;
    QJsonObject params;
    int code;
};

TEST_F(SampleMethodsTest, BadRequestsAreClearErrors) {
    FeedN(3000, Signal);
    const auto size = static_cast<qint64>(view->Model().m_history[0].size());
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
    EXPECT_EQ(beyond.value("error").toObject().value("data").toObject().value("history_samples"),
              QJsonValue(size));

    // A trace without a channel has no samples of its own.
    RemoveChannel(1);
    EXPECT_EQ(Code(Call("samples", {{"trace", 2}, {"seconds", 1}})), kNotPossibleNow);
    const QJsonObject one = Result(Call("samples", {{"seconds", 1}}));
    EXPECT_EQ(one.value("traces").toArray().size(), 1);
    RemoveChannel(0);
    EXPECT_EQ(Message(Call("samples", {{"seconds", 1}})), QString("No trace is switched on."));
}

}  // namespace
}  // namespace vq::test
