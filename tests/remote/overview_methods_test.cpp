// overview, activity and screenshot of the overview window on the real frame and view fed from
// the in-process publisher, called through the remote server's socket.
#include <QAction>
#include <QByteArray>
#include <QDockWidget>
#include <QImage>
#include <QJsonArray>

#include <cmath>
#include <numbers>

#include "app/measure_tools.h"
#include "overview/overview.h"
#include "overview/overview_window.h"
#include "remote/scope_methods.h"
#include "remote/socket_calls.h"
#include "res/resource.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using remote::kInvalidParams;
using remote::kNotPossibleNow;

class OverviewMethodsTest : public CaptureFixture, public CSocketCalls {
  protected:
    void SetUp() override {
        {
            // The inner block ends this object's life before the base fixture is set up, and
            // QSettings writes its pending changes when destroyed. The overview then starts from
            // its defaults, which the first test reads.
            QSettings profile = AppProfile();
            profile.remove("Overview");
        }
        CaptureFixture::SetUp();
        // Stops here if the base fixture failed fatally, since the view used below may then be
        // missing.
        if (HasFatalFailure()) {
            return;
        }
        remote::AddScopeMethods(server, *view, Frame().MeasureTools());
        ASSERT_TRUE(Listen(server, "overview"));
        // Checked once here, so that the tests can dereference Overview() without checking it
        // again.
        ASSERT_NE(Overview(), nullptr);
    }
    void TearDown() override {
        EXPECT_TRUE(messages.empty()) << "a message box was shown: " << messages[0].text;
        // No request may reach the view after the base fixture has started to take it down.
        server.Stop();
        CaptureFixture::TearDown();
        // Removed after the frame is gone, so settings written on closing do not reach the next
        // test.
        QSettings profile = AppProfile();
        profile.remove("Overview");
    }
    overview::COverview* Overview() { return Frame().Overview(); }

    remote::CRemoteServer server;
};

TEST_F(OverviewMethodsTest, ReadsAndSetsTheWindowAsItsControlsDo) {
    // A call without parameters changes nothing and reports the state, here the defaults of an
    // empty profile.
    const QJsonObject initial = Result(Call("overview"));
    EXPECT_EQ(initial.value("visible"), false);
    EXPECT_EQ(initial.value("window"), "floating");
    EXPECT_EQ(initial.value("window_s"), 1.0);
    EXPECT_EQ(initial.value("filter"), "none");
    EXPECT_EQ(initial.value("reference"), false);
    EXPECT_EQ(initial.value("reference_channels").toArray().size(), 128);
    EXPECT_EQ(initial.value("layout"), "one_column");
    EXPECT_EQ(initial.value("heat_map"), "off");

    // Sets nearly everything in one call, with values that differ from the defaults just read, so
    // a parameter that was ignored would show.
    const QJsonObject r = Result(Call("overview", {{"visible", true},
                                                   {"window_s", 2.5},
                                                   {"electrode_scale", 80},
                                                   {"analog_scale", 2000},
                                                   {"filter", "Spike_Band"},
                                                   {"reference", true},
                                                   {"reference_channels", "1-2,4"},
                                                   {"layout", "groups"},
                                                   {"group_size", 4},
                                                   {"columns", 3},
                                                   {"scroll", true},
                                                   {"activity", true},
                                                   {"heat_map", "spike_rate"},
                                                   {"heat_max", 30},
                                                   {"spike_threshold", -5}}));
    EXPECT_EQ(r.value("visible"), true);
    EXPECT_EQ(r.value("window_s"), 2.5);
    EXPECT_EQ(r.value("filter"), "spike_band");
    // The text "1-2,4" is answered as the list it stands for, 1, 2 and 4, while the profile keeps
    // the text as it was sent.
    EXPECT_EQ(r.value("reference_channels"), (QJsonArray{1, 2, 4}));
    EXPECT_EQ(r.value("layout"), "groups");
    EXPECT_EQ(r.value("heat_map"), "spike_rate");
    EXPECT_EQ(r.value("spike_threshold"), -5.0);
    // The window, its menu command and the profile follow.
    EXPECT_TRUE(Overview()->IsOpen());
    EXPECT_TRUE(Frame().Command(res::ID_VIEW_CHANNEL_OVERVIEW)->isChecked());
    EXPECT_EQ(Overview()->Engine().WindowSeconds(), 2.5);
    EXPECT_EQ(Overview()->Engine().Filter(), overview::StripFilter::SpikeBand);
    // The range 1-2 gives two members and the 4 a third.
    EXPECT_EQ(Overview()->Engine().ReferenceMembers().count(), 3U);
    EXPECT_EQ(Overview()->Renderer().Look().layout, overview::LayoutKind::Groups);
    EXPECT_EQ(AppProfile().value("Overview/WindowSeconds").toDouble(), 2.5);
    EXPECT_EQ(AppProfile().value("Overview/ReferenceChannels").toString(), "1-2,4");

    // Only the parameter named changes: docking leaves the window visible, and hiding it is a
    // separate call.
    EXPECT_EQ(Result(Call("overview", {{"window", "docked"}})).value("window"), "docked");
    EXPECT_FALSE(Overview()->Dock()->isFloating());
    EXPECT_EQ(Result(Call("overview", {{"visible", false}})).value("visible"), false);
    EXPECT_FALSE(Frame().Command(res::ID_VIEW_CHANNEL_OVERVIEW)->isChecked());
}

TEST_F(OverviewMethodsTest, EveryParameterIsCheckedBeforeAnythingChanges) {
    struct Case {
        QJsonObject params;
        const char* setting;
    };
    // Every row but the one with "mains_notch" pairs a valid filter with one bad value, so a
    // filter applied too early would be seen. The window length is tried on both sides of its
    // range, with 0.05 and 20 where 2.5 is accepted. An empty reference list is refused as well.
    const std::vector<Case> cases = {
        {{{"filter", "spike_band"}, {"window_s", 20}}, "window_s"},
        {{{"filter", "spike_band"}, {"window_s", 0.05}}, "window_s"},
        {{{"filter", "mains_notch"}}, "filter"},
        {{{"filter", "spike_band"}, {"layout", "rows"}}, "layout"},
        {{{"filter", "spike_band"}, {"columns", 9}}, "columns"},
        {{{"filter", "spike_band"}, {"group_size", 1}}, "group_size"},
        {{{"filter", "spike_band"}, {"reference_channels", "129"}}, "reference_channels"},
        {{{"filter", "spike_band"}, {"reference_channels", QJsonArray{1, 0}}},
         "reference_channels"},
        {{{"filter", "spike_band"}, {"reference_channels", QJsonArray{}}}, "reference_channels"},
        {{{"filter", "spike_band"}, {"spike_threshold", -2}}, "spike_threshold"},
        {{{"filter", "spike_band"}, {"electrode_scale", 0}}, "electrode_scale"},
        {{{"filter", "spike_band"}, {"visible", "yes"}}, "visible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const QJsonObject answer = Call("overview", c.params);
        EXPECT_EQ(Code(answer), kInvalidParams);
        EXPECT_EQ(answer.value("error").toObject().value("data").toObject().value("setting"),
                  c.setting);
        // Checked inside the loop, so the trace names the row that let the filter through.
        EXPECT_EQ(Overview()->Engine().Filter(), overview::StripFilter::None);
    }
    // A parameter the method does not know is refused, not skipped, so a misspelt name cannot pass
    // unnoticed.
    EXPECT_EQ(Code(Call("overview", {{"zoom", 2}})), kInvalidParams);
    // The row with visible: "yes" must not have opened the window.
    EXPECT_FALSE(Overview()->IsOpen());
}

TEST_F(OverviewMethodsTest, ActivityPerChannelWhileTheOverviewShows) {
    EXPECT_EQ(Code(Call("activity")), kNotPossibleNow);  // closed: nothing is measured
    // Has to come before the samples are fed, since activity is measured only while the overview
    // is open.
    Result(Call("overview", {{"visible", true}, {"activity", true}}));
    // 2 s of a 1 kHz sine of 4000 A/D units on channel 1 (0.25 uV each), silence on 2.
    FeedN(60000, [](std::size_t i) {
        // At 30000 samples a second a 1 kHz sine repeats every 30 samples, so the 60000 samples
        // hold 2000 whole periods.
        const double v = 4000.0 * std::sin(2 * std::numbers::pi * 1000.0 * i / 30000.0);
        return std::make_pair(static_cast<std::int16_t>(std::lround(v)), std::int16_t{0});
    });
    const QJsonObject r = Result(Call("activity"));
    EXPECT_EQ(r.value("measuring"), true);
    const QJsonArray list = r.value("channels").toArray();
    // Fatal on another size, because the list is indexed up to 2 below.
    ASSERT_EQ(list.size(), 5);  // 1..4 and 129
    const QJsonObject one = list[0].toObject();
    EXPECT_EQ(one.value("channel"), 1);
    EXPECT_EQ(one.value("label"), "chan1");
    EXPECT_EQ(one.value("unit"), "uV");
    EXPECT_EQ(one.value("streamed"), true);
    EXPECT_EQ(one.value("rate"), 30000.0);
    // The rms of a sine is its peak over the square root of 2: 4000 / 1.4142 = 2828.4 units. Times
    // 8191 / 32764 = 0.25 uV this is about 707.1 uV, and the 1 % tolerance allows about 7 uV
    // either way.
    const double expected = 4000.0 / std::sqrt(2.0) * 8191.0 / 32764.0;
    EXPECT_NEAR(one.value("rms").toDouble(), expected, 0.01 * expected);
    EXPECT_EQ(one.value("spike_rate").toDouble(), 0.0);
    // Channel 2 is streamed but silent, so its rms is a measured 0 and not null.
    EXPECT_NEAR(list[1].toObject().value("rms").toDouble(), 0.0, 1e-9);
    const QJsonObject three = list[2].toObject();
    // Channel 3 is listed although no samples arrive for it. Its values are null, which a client
    // can tell apart from a measured 0.
    EXPECT_EQ(three.value("streamed"), false);
    EXPECT_TRUE(three.value("rate").isNull());
    EXPECT_TRUE(three.value("rms").isNull());

    const QJsonArray some =
        Result(Call("activity", {{"channels", QJsonArray{129, 2}}})).value("channels").toArray();
    ASSERT_EQ(some.size(), 2);
    // The answer keeps the order of the request: 129 was asked for first, and the first entry is
    // the one in mV.
    EXPECT_EQ(some[0].toObject().value("unit"), "mV");
    // One number out of range, one that is not whole, and a text. Unlike reference_channels of the
    // overview, this parameter takes no text.
    for (const QJsonValue& bad :
         {QJsonValue(QJsonArray{145}), QJsonValue(QJsonArray{1.5}), QJsonValue("1")}) {
        EXPECT_EQ(Code(Call("activity", {{"channels", bad}})), kInvalidParams);
    }
}

TEST_F(OverviewMethodsTest, ScreenshotOfTheOverviewWindow) {
    // The two refusals differ: "overview" is a known window that is closed at the moment, while
    // "side" is no window at all.
    EXPECT_EQ(Code(Call("screenshot", {{"window", "overview"}})), kNotPossibleNow);
    EXPECT_EQ(Code(Call("screenshot", {{"window", "side"}})), kInvalidParams);
    Result(Call("overview", {{"visible", true}}));
    FeedConstant(3000, 500);
    const QJsonObject r = Result(Call("screenshot", {{"window", "overview"}}));
    QImage image;
    ASSERT_TRUE(image.loadFromData(
        QByteArray::fromBase64(r.value("png_base64").toString().toLatin1()), "PNG"));
    // The picture has to be the size of the overview's own picture widget, and the width reported
    // beside it has to match the decoded image.
    EXPECT_EQ(image.size(), Overview()->Panel()->Picture()->size());
    EXPECT_EQ(r.value("width"), image.width());
    // The main display's picture is what it was.
    const QJsonObject main = Result(Call("screenshot"));
    // The overview is still open here, so a request that names no window must go on giving the
    // main display.
    EXPECT_EQ(main.value("width"), view->Disp().Snapshot().width());
}

}  // namespace
}  // namespace vq::test
