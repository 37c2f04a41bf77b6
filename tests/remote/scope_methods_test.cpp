// The oscilloscope's methods on a real frame and view over an in-process publisher, called as
// the server calls them (no socket here: the server's own tests cover the transport).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

#include "app/measure_tools.h"
#include "platform/message_box.h"
#include "remote/call.h"
#include "remote/method_calls.h"
#include "remote/scope_methods.h"
#include "remote/server.h"
#include "res/resource.h"
#include "support/test_env.h"
#include "view/frame_fixture.h"

using namespace vq::remote;

namespace capture = vq::capture;

namespace {

// Calls the oscilloscope's remote methods by name with JSON parameters, then compares each answer
// with what the view, its model, its controls and the profile hold. The fixture puts up the window
// first and then registers the methods on a server that never listens, so a call goes straight to
// its handler. A test either takes the finished answer from Call or keeps the open call from Start
// and watches it while events are processed. A message handler stays in place for the whole test,
// and its count has to be zero at the end.
class ScopeMethodsTest : public vq::test::FrameFixture {
  protected:
    // The base fixture goes first because the view and the frame that the methods are registered
    // with come from it.
    void SetUp() override {
        FrameFixture::SetUp();
        InitialUpdate();
        server = std::make_unique<CRemoteServer>();
        AddScopeMethods(*server, View(), frame->MeasureTools());
        // A box shown on a script's behalf would be a fault: count any that get through.
        previous = vq::platform::SetMessageHandler([this](const vq::platform::MessageRequest&) {
            // The box is only counted and answered with Ok here, so the test runs on and the
            // failure is reported in TearDown.
            ++boxes;
            return vq::platform::MessageResult::Ok;
        });
    }
    // The handler is put back before the fixture goes, as it captures this object. The server is
    // destroyed before the base tears down, because its methods were registered with the view and
    // the measure tools of that window.
    void TearDown() override {
        EXPECT_EQ(boxes, 0) << "a message box was shown during a remote call";
        vq::platform::SetMessageHandler(previous);
        server.reset();
        FrameFixture::TearDown();
    }

    // The answer is written when the call is answered, which may be long after this returns. The
    // object behind the pointer must therefore live until then, so tests declare it ahead of the
    // call.
    CallPtr Start(const QString& method, const QJsonObject& params, QJsonObject* answer) {
        return vq::test::CMethodCalls(server.get()).Start(method, params, answer);
    }
    QJsonObject Call(const QString& method, const QJsonObject& params = {}) {
        return vq::test::CMethodCalls(server.get()).Call(method, params);
    }
    static QJsonObject Result(const QJsonObject& answer) {
        return vq::test::CMethodCalls::Result(answer);
    }
    static int Code(const QJsonObject& answer) { return vq::test::CMethodCalls::Code(answer); }
    static QString Message(const QJsonObject& answer) {
        return vq::test::CMethodCalls::Message(answer);
    }

    std::unique_ptr<CRemoteServer> server;
    // The handler that was installed before SetUp, kept so that TearDown can put it back.
    vq::platform::MessageHandler previous;
    int boxes = 0;
};

TEST_F(ScopeMethodsTest, SetGoesThroughTheControlsHandlersWithTheirClamping) {
    const QJsonObject r = Result(Call("set", {{"timebase_ms", 1}, {"trace1.scale", 250}}));
    EXPECT_EQ(r.value("timebase_ms"), QJsonValue(1));
    EXPECT_EQ(View().Form().m_editTimeBase->text(), "1");
    // The expected decimation is worked out from the display's present divisions and width, so the
    // check does not depend on the size of the plot.
    const capture::TimeBaseDecimation d =
        capture::DecimationForTimeBase(1, View().Disp().m_hDivs, View().Disp().m_width);
    EXPECT_EQ(View().Model().m_samplesPerPoint, d.samplesPerPoint);
    // Settings count traces from 1 and the model's arrays from 0, so trace1.scale is found at
    // index 0.
    EXPECT_EQ(View().Model().m_uVPerDiv[0], 250);

    // 0 ms/DIV and scale 0 are taken as the nearest valid value, as typed ones are.
    const QJsonObject clamped = Result(Call("set", {{"timebase_ms", 0}, {"trace1.scale", 0}}));
    EXPECT_EQ(clamped.value("timebase_ms"), QJsonValue(1));
    EXPECT_EQ(clamped.value("trace1.scale"), QJsonValue(1));
}

TEST_F(ScopeMethodsTest, DisplayOptionsAreSetAsTheViewMenuSetsThem) {
    const QJsonObject before = Result(
        Call("get", {{"names", QJsonArray{"display.labels", "display.colours", "display.fit"}}}));
    // Comparing the whole object also shows that get returns the three names asked for and nothing
    // else.
    EXPECT_EQ(before,
              (QJsonObject{
                  {"display.labels", false}, {"display.colours", "host"}, {"display.fit", false}}));
    // The colour choice is given in mixed case on purpose: it is matched without regard to case
    // and comes back in lower case.
    const QJsonObject set =
        Result(Call("set", {{"display.labels", true}, {"display.colours", "Colour_Blind_Safe"}}));
    EXPECT_EQ(set.value("display.labels"), QJsonValue(true));
    EXPECT_EQ(set.value("display.colours"), QJsonValue("colour_blind_safe"));
    EXPECT_TRUE(View().Options().PlotLabelsShown());
    EXPECT_EQ(View().Options().Theme(), vq::display::ColorTheme::ColorBlindSafe);
    // The menu's check marks and the profile follow, as after a click.
    EXPECT_TRUE(frame->Command(vq::res::ID_VIEW_PLOT_LABELS)->isChecked());
    EXPECT_TRUE(frame->Command(vq::res::ID_VIEW_THEME_COLOR_BLIND)->isChecked());
    EXPECT_TRUE(vq::test::AppProfile().value("Display/Labels").toBool());
    // Setting what is already set changes nothing; a wrong value is refused before anything.
    EXPECT_TRUE(Result(Call("set", {{"display.labels", true}})).value("display.labels").toBool());
    EXPECT_TRUE(View().Options().PlotLabelsShown());
    // The labels value is valid and the colour is not. Labels staying on shows that every value is
    // checked before the first is applied.
    EXPECT_EQ(Code(Call("set", {{"display.labels", false}, {"display.colours", "pink"}})),
              kInvalidParams);
    EXPECT_TRUE(View().Options().PlotLabelsShown());
    Result(Call("set", {{"display.labels", false}, {"display.colours", "host"}}));
    EXPECT_FALSE(View().Options().PlotLabelsShown());
    EXPECT_EQ(View().Options().Theme(), vq::display::ColorTheme::Host);
}

// No channel is named when the trace is switched on, so trace 2 takes channel 2. The publisher's
// own record is then read to see that the channel was really asked for, not just shown in the
// form.
TEST_F(ScopeMethodsTest, SwitchingATraceOnAsksForItsChannelInGroup5) {
    const QJsonObject r = Result(Call("set", {{"trace2.enabled", true}}));
    EXPECT_EQ(r.value("trace2.enabled"), QJsonValue(true));
    EXPECT_TRUE(View().Form().m_checkChannel[1]->isChecked());
    EXPECT_EQ(View().Model().m_channel[1], 2u);
    std::uint32_t filter = 0, group = 0;
    pub.ChannelSampling(2, &filter, &group);
    EXPECT_EQ(group, 5u);

    // Moving a trace that is already on must ask for the new channel too, or channel 4 would not
    // be in group 5.
    Result(Call("set", {{"trace2.channel", 4}}));
    EXPECT_EQ(View().Model().m_channel[1], 4u);
    pub.ChannelSampling(4, &filter, &group);
    EXPECT_EQ(group, 5u);
    EXPECT_EQ(
        Result(Call("get", {{"names", QJsonArray{"trace2.channel"}}})).value("trace2.channel"),
        QJsonValue(4));

    // Setting what is already set changes nothing (the invert handler flips the sign).
    const std::int32_t raw = View().Disp().m_rawPerDiv[0];
    // The sign of m_rawPerDiv carries the inversion. A handler run for a value that is already set
    // would flip it and leave the trace inverted although false was asked for.
    Result(Call("set", {{"trace1.invert", false}}));
    EXPECT_EQ(View().Disp().m_rawPerDiv[0], raw);
    Result(Call("set", {{"trace1.invert", true}}));
    EXPECT_EQ(View().Disp().m_rawPerDiv[0], -raw);
}

TEST_F(ScopeMethodsTest, ASettingWaitsForItsChannelAndAnUnconfirmedOneIsTheError) {
    // With the publisher's thread stopped the request is not confirmed, so the change can only run
    // into its time limit.
    pub.StopThread();
    // A short limit keeps the test quick. The same 100 appears in the message expected below, so
    // the two have to change together.
    View().ChannelChange().ConfirmTimeoutMs() = 100;
    const QString scaleBefore = View().Form().m_editScale[1]->text();
    QJsonObject answer;
    QJsonObject later;
    // Switching a trace on: the answer waits for the confirmation, and so does a call after it.
    const CallPtr call = Start("set", {{"trace2.enabled", true}, {"trace2.scale", 7}}, &answer);
    // This get needs no confirmation itself. It stays open because calls are taken in order, and
    // answering it now would report a channel that is still being changed.
    const CallPtr next = Start("get", {{"names", QJsonArray{"trace2.channel"}}}, &later);
    EXPECT_FALSE(call->Answered());
    EXPECT_FALSE(next->Answered());

    Result(Call("status"));  // taken once the change is done: the bound has passed
    EXPECT_TRUE(call->Answered());
    EXPECT_EQ(Code(answer), kMessage);
    EXPECT_EQ(Message(answer),
              "Channel 2 did not confirm its new sampling within 100 ms.\n"
              "CH2 has been switched off.");
    const QJsonObject data = answer.value("error").toObject().value("data").toObject();
    EXPECT_EQ(data.value("setting"), QJsonValue("trace2.enabled"));
    // The first setting is the one that failed, so the list of those applied before it is empty.
    EXPECT_EQ(data.value("applied"), QJsonValue(QJsonArray{}));
    // QJsonObject keeps its keys sorted, which puts trace2.enabled before trace2.scale. The 7 must
    // not reach the edit field once the first has failed.
    EXPECT_EQ(View().Form().m_editScale[1]->text(), scaleBefore)
        << "a setting after the failed one was applied";
    ASSERT_TRUE(next->Answered());
    // The waiting get sees the state after the failure: a trace that is off has no channel, which
    // is given as null and not as 0.
    EXPECT_EQ(Result(later).value("trace2.channel"), QJsonValue(QJsonValue::Null));
    EXPECT_FALSE(View().Form().m_checkChannel[1]->isChecked());
}

TEST_F(ScopeMethodsTest, AMessageBecomesTheErrorAndNoBoxIsShown) {
    // The delay is a valid number but out of reach for the window, so the handler fits it and says
    // so. That message turns the answer into an error even though the setting did change.
    const QJsonObject e = Call("set", {{"trigger.delay_ms", -100000}});
    EXPECT_EQ(Code(e), kMessage);
    EXPECT_EQ(Message(e), "Trigger Delay was changed to max possible!");
    const QJsonObject data = e.value("error").toObject().value("data").toObject();
    EXPECT_EQ(data.value("setting"), QJsonValue("trigger.delay_ms"));
    EXPECT_EQ(data.value("messages").toArray().size(), 1);
    // The handler's own fitting stays: what the window now shows.
    EXPECT_EQ(Result(Call("get")).value("trigger.delay_ms"),
              QJsonValue(View().Model().m_triggerDelayMs));
    EXPECT_GT(View().Model().m_triggerDelayMs, -100000);
}

// One refused set request; the name is printed when its case fails.
struct BadSet {
    const char* name;
    QJsonObject params;
};

TEST_F(ScopeMethodsTest, BadParametersChangeNothing) {
    // Each case breaks one rule. 4294967296 is 2^32, one more than 32 bits can hold. In the last
    // case timebase_ms sorts before trigger.slope, so a set that applied values while still
    // checking them would already have changed the time base to 5.
    const BadSet cases[] = {
        {"empty", {}},
        {"unknown", {{"timebase_ms", 5}, {"frobs", 1}}},
        {"string_for_number", {{"timebase_ms", "5"}}},
        {"fraction", {{"timebase_ms", 5.5}}},
        {"negative_into_digits_only", {{"trace1.scale", -1}}},
        {"beyond_32_bits", {{"trigger.level", 4294967296.0}}},
        {"number_for_bool", {{"trace2.enabled", 1}}},
        {"unknown_choice", {{"trigger.mode", "sometimes"}}},
        {"late_bad_value", {{"timebase_ms", 5}, {"trigger.slope", 3}}},
    };
    // All settings are read before and after the refused calls, so a change to one that no case
    // names is noticed as well.
    const QJsonObject before = Result(Call("get"));
    for (const BadSet& c : cases) {
        EXPECT_EQ(Code(Call("set", c.params)), kInvalidParams) << c.name;
    }
    EXPECT_EQ(Code(Call("get", {{"names", QJsonArray{"nope"}}})), kInvalidParams);
    EXPECT_EQ(Code(Call("status", {{"x", 1}})), kInvalidParams);
    EXPECT_EQ(Result(Call("get")), before);
}

// Two refusals are told apart here: kNotPossibleNow for a control that is disabled in the present
// state, and kInvalidParams for a value that is not among those offered.
TEST_F(ScopeMethodsTest, ControlsAUserCannotReachNowAreRefused) {
    EXPECT_EQ(Code(Call("set", {{"trace2.channel", 3}})), kNotPossibleNow) << "trace 2 is off";
    EXPECT_EQ(Code(Call("set", {{"freq.min", 10}})), kNotPossibleNow) << "time mode";
    EXPECT_EQ(Code(Call("left")), kNotPossibleNow) << "not paused";
    EXPECT_EQ(Code(Call("set", {{"trace1.channel", 99}})), kInvalidParams) << "not offered";

    // Changing the mode swaps what can be reached: the frequency limits open up and the time base
    // is closed.
    Result(Call("set", {{"mode", "frequency"}}));
    EXPECT_EQ(View().Model().m_mode, capture::Mode::Frequency);
    EXPECT_EQ(Code(Call("set", {{"timebase_ms", 10}})), kNotPossibleNow);
    // A maximum that is too high is fitted and not refused: 20000 comes back as 15000. The answer
    // therefore gives what was set, which need not be what was asked for.
    const QJsonObject f = Result(Call("set", {{"freq.max", 20000}, {"freq.min", 100}}));
    EXPECT_EQ(f.value("freq.max"), QJsonValue(15000)) << "kept inside the slider's range";
    EXPECT_EQ(f.value("freq.min"), QJsonValue(100));
}

TEST_F(ScopeMethodsTest, PauseBrowseAndPlayLikeTheToolbar) {
    const QJsonObject paused = Result(Call("pause"));
    EXPECT_EQ(paused.value("play"), QJsonValue("pause"));
    EXPECT_TRUE(View().Disp().m_paused);
    EXPECT_TRUE(frame->ToolBar()->IsButtonChecked(vq::res::ID_CMD_PAUSE));
    // Nothing captured yet: both ends of the history are reached at once.
    const QJsonObject end = Call("right");
    // Reaching the end is something the window tells the user, so it arrives as kMessage with the
    // window's own text.
    EXPECT_EQ(Code(end), kMessage);
    EXPECT_EQ(Message(end), "You reached the end of the data.");
    // No sweep ends while the display is paused, so this wait is refused at once and does not run
    // until its time-out.
    EXPECT_EQ(Code(Call("wait", {{"until", "sweep"}})), kNotPossibleNow);

    EXPECT_EQ(Result(Call("scroll")).value("play"), QJsonValue("scroll"));
    EXPECT_TRUE(View().Disp().m_scrolling);
    // Play leaves scrolling and pause together; no second call is needed.
    EXPECT_EQ(Result(Call("play")).value("play"), QJsonValue("play"));
    EXPECT_FALSE(View().Disp().m_paused);
    EXPECT_EQ(Result(Call("status")).value("play"), QJsonValue("play"));
}

TEST_F(ScopeMethodsTest, SaveAndOpenConfigurationFiles) {
    const QString path = QString::fromStdString(vq::test::TempDir()) + "/remote.ocf";
    Result(Call("set", {{"timebase_ms", 7}}));
    EXPECT_EQ(Result(Call("save", {{"path", path}})).value("path"), QJsonValue(path));
    // The length is checked exactly, so a saved layout that gains or loses a byte fails here.
    EXPECT_EQ(QFile(path).size(), 101);
    // The time base is moved away from 7 first, so that a 7 read afterwards can only have come
    // from the file.
    Result(Call("set", {{"timebase_ms", 50}}));
    Result(Call("open", {{"path", path}}));
    EXPECT_EQ(Result(Call("get")).value("timebase_ms"), QJsonValue(7));

    const QString junk = QString::fromStdString(vq::test::TempDir()) + "/junk.ocf";
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // At 200 bytes the junk is longer than a saved configuration, so a lack of bytes is not what
    // gets it refused.
    file.write(QByteArray(200, 'j'));
    file.close();
    const QJsonObject refused = Call("open", {{"path", junk}});
    EXPECT_EQ(Code(refused), kMessage);
    EXPECT_EQ(Message(refused), "This does not appear to be a valid file type.");
    // An absolute path that cannot be written fails in the save itself and gives kMessage. A
    // relative one is refused as a parameter, as it would depend on the folder the oscilloscope
    // runs in.
    EXPECT_EQ(Code(Call("save", {{"path", "/nonexistent-folder/x.ocf"}})), kMessage);
    EXPECT_EQ(Code(Call("save", {{"path", "relative.ocf"}})), kInvalidParams);
    EXPECT_EQ(Code(Call("open", {})), kInvalidParams);
}

TEST_F(ScopeMethodsTest, ScreenshotIsThePictureOfTheDisplay) {
    const QJsonObject r = Result(Call("screenshot"));
    // The picture travels as a PNG in base64 text, so both steps are undone before its size is
    // compared with a snapshot of the display.
    const QImage image = QImage::fromData(
        QByteArray::fromBase64(r.value("png_base64").toString().toLatin1()), "PNG");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), View().Disp().Snapshot().size());
    EXPECT_EQ(r.value("width"), QJsonValue(image.width()));
}

TEST_F(ScopeMethodsTest, WaitEndsWithASweepOrItsTimeOut) {
    Result(Call("set", {{"timebase_ms", 1}}));
    QJsonObject timedOut;
    // Nothing is published yet, so no sweep can end and only the 50 ms limit can answer this call.
    const CallPtr idle = Start("wait", {{"timeout_ms", 50}}, &timedOut);
    EXPECT_FALSE(idle->Answered());
    QElapsedTimer clock;
    clock.start();
    // The time-out needs the event loop to run. The 5 s bound ends the loop if the answer never
    // comes, and the check after it then fails.
    while (!idle->Answered() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Code(timedOut), kTimedOut);

    QJsonObject ended;
    const CallPtr wait = Start("wait", {{"until", "sweep"}, {"timeout_ms", 5000}}, &ended);
    // The number of packets in one sweep. With 4 samples per point, a width of 500 and a step of 2
    // it would be 4 * 500 / 2 = 1000. The product is taken in 64 bits so that it cannot overflow,
    // and a step of 0 counts as 1 to avoid dividing by it.
    const std::uint64_t sweep = std::uint64_t{View().Model().m_samplesPerPoint} *
                                View().Disp().m_width /
                                std::max<std::uint32_t>(View().Disp().m_step, 1);
    // Ten packets more than a sweep, so that the end is passed and not just touched.
    for (std::uint64_t i = 0; i < sweep + 10; ++i) {
        pub.PublishGroupPacket(5, {100, -100});
    }
    pub.Signal();
    clock.restart();
    while (!wait->Answered() && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(Result(ended).value("event"), QJsonValue("sweep"));
}

TEST_F(ScopeMethodsTest, WaitForASingleShotThatHasCompleted) {
    EXPECT_EQ(Code(Call("wait", {{"until", "single_shot"}})), kNotPossibleNow) << "it is off";
    Result(Call("set", {{"trigger.single_shot", true}, {"trigger.mode", "auto"}}));
    // Pausing with single shot on leaves the same state as a shot that has been taken.
    Result(Call("pause"));
    // No event is named, so the wait picks the single shot because that is switched on. It is
    // answered at once, and the answer's "already" tells the caller that nothing had to be waited
    // for.
    const QJsonObject r = Result(Call("wait"));
    EXPECT_EQ(r.value("event"), QJsonValue("single_shot"));
    EXPECT_EQ(r.value("already"), QJsonValue(true));
    EXPECT_EQ(Code(Call("wait", {{"until", "later"}})), kInvalidParams);
    EXPECT_EQ(Code(Call("wait", {{"timeout_ms", -1}})), kInvalidParams);
}

}  // namespace
