// The channel overview beside the real view over an in-process publisher: a strip clicked (or
// chosen with the keyboard) goes on a trace through the channel lists' own change, with its
// requests, confirmation and failure path; channels that are not streamed are listed; the
// traces capture every packet as before; a publisher that restarts is followed.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QTest>

#include <memory>
#include <vector>

#include "overview/overview.h"
#include "overview/overview_window.h"
#include "platform/message_box.h"
#include "view/finish_change.h"
#include "view/oscilloscope_view.h"
#include "view/overview_traces.h"
#include "view/publisher_fixture.h"

namespace {

using vq::overview::COverview;
using vq::platform::MessageRequest;
using vq::platform::MessageResult;
using vq::test::CPublisherFixture;
using vq::test::PublishedChannel;

// Runs the overview against a live view and publisher in one process. The channels are added
// before the view starts, and the view settles its first channel change before the overview is
// built on its pump. Tests publish packets or click strips, then compare what the view's model,
// the publisher's request list and the overview's engine say.
class OverviewViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Message boxes are recorded and answered at once, so a failure path cannot stop the test
        // waiting for a user. The handler captures this fixture, which is why TearDown has to put
        // the previous one back.
        m_previousHandler = vq::platform::SetMessageHandler([this](const MessageRequest& r) {
            boxes.push_back(r.text);
            return MessageResult::Ok;
        });
        ASSERT_TRUE(pub.Open());
        vq::link::LinkResetReadPosition();
        // 1..6 electrodes at 30 kS/s, 7 without a usable scale (shown, not offered), 8 not
        // streamed, 130 an analog input at 10 kS/s.
        for (std::uint32_t c = 1; c <= 8; ++c) {
            Add(c, c <= 6 || c == 7 ? 5 : 0, c == 7 ? 0 : vq::link::kCapScaling);
        }
        Add(130, 4, vq::link::kCapScaling);
        pub.StartThread();
        view = std::make_unique<COscilloscopeView>();
        view->resize(vq::view::CScopeForm::FormSize());
        view->OnInitialUpdate();
        // Start-up itself begins a channel change. Finishing it here means that each test starts
        // with trace 1 settled on channel 1.
        vq::test::FinishChannelChange(*view);
        overview = std::make_unique<COverview>(
            view->Pump(), std::make_unique<vq::view::COverviewTraces>(*view), nullptr);
        // The strips are laid out within the dock's size, and Click needs a strip with a non-empty
        // rectangle to aim at.
        overview->Dock()->resize(900, 700);
    }

    void TearDown() override {
        // The overview uses the view's pump and a COverviewTraces that refers to the view, so it
        // has to go before the view does. The handler is restored last, so a box raised during
        // either destruction is still recorded.
        overview.reset();
        view.reset();
        pub.Close();
        vq::platform::SetMessageHandler(m_previousHandler);
    }

    void Add(std::uint32_t number, std::uint32_t group, std::uint32_t caps) {
        PublishedChannel ch;
        ch.number = number;
        ch.label = "chan" + std::to_string(number);
        ch.group = group;
        ch.caps = caps;
        pub.AddChannel(ch);
    }

    // Pending show and resize events are handled first, so the frame is drawn at the dock's real
    // size. The frame is rendered by a direct call, which spares the tests from waiting for a
    // timer.
    void Open() {
        overview->SetOpen(true);
        QCoreApplication::processEvents();
        overview->RenderFrame();
    }

    // A click on the channel's strip, with the given modifiers.
    void Click(std::uint32_t channel, Qt::KeyboardModifiers modifiers = {}) {
        // A frame is rendered first because StripRect answers from the current layout, which may
        // have changed since the last one.
        overview->RenderFrame();
        const QRect r = overview->Renderer().StripRect(channel);
        ASSERT_FALSE(r.isEmpty()) << channel;
        QTest::mouseClick(overview->Panel()->Picture(), Qt::LeftButton, modifiers, r.center());
        // The click only starts the change. Waiting here lets callers check the outcome, whether
        // confirmed or failed, as soon as Click returns.
        vq::test::FinishChannelChange(*view);
    }

    // Group packets of group 5 with `value` for every channel, read by the pump at once.
    void Publish(int packets, std::int16_t value, std::uint32_t group = 5) {
        // A group packet carries one value for each member: with channels 1 to 7 in group 5 that
        // is seven. The list is counted on each call because a test may move a channel to another
        // group.
        const auto n = static_cast<std::uint32_t>(pub.GroupList(group).size());
        for (int i = 0; i < packets; ++i) {
            pub.PublishGroupPacket(group, std::vector<std::int16_t>(n, value));
        }
        // Hands the pump the message that packets have arrived, so they are read before Publish
        // returns and counts can be compared straight away.
        view->Pump().OnLinkMessage(vq::link::LinkResult::Ok, 0);
    }

    CPublisherFixture pub;
    std::unique_ptr<COscilloscopeView> view;
    std::unique_ptr<COverview> overview;
    std::vector<std::string> boxes;

  private:
    vq::platform::MessageHandler m_previousHandler;
};

// The overview has a packet reader separate from the pump's. While it is closed that reader stays
// at 0, although the pump takes the same 50 packets.
TEST_F(OverviewViewTest, ClosedByDefaultAndReadingNothing) {
    EXPECT_FALSE(overview->IsOpen());
    EXPECT_FALSE(overview->Dock()->isVisible());
    Publish(50, 3);
    EXPECT_EQ(overview->Reader().PacketCount(), 0U);
    EXPECT_GT(view->Pump().PacketCount(), 0U);
}

TEST_F(OverviewViewTest, AClickPutsTheChannelOnTrace1AndAModifiedClickOnTrace2) {
    Open();
    ASSERT_EQ(view->Model().m_channel[0], 1U);
    ASSERT_FALSE(view->Form().m_checkChannel[1]->isChecked());
    // Drops the requests made during start-up, so that the two counted below belong to the click
    // alone.
    pub.ClearRequests();

    Click(3);
    EXPECT_EQ(view->Model().m_channel[0], 3U);
    EXPECT_EQ(view->Form().m_comboChannel[0]->currentData().toUInt(), 3U);
    // The lists' own change: channel 1 gets its sampling back, channel 3 joins group 5.
    pub.Step();
    const std::vector<vq::test::AppliedRequest> requests = pub.Requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].channel, 1U);
    EXPECT_EQ(requests[1].channel, 3U);
    EXPECT_EQ(requests[1].group, 5U);

    // Trace 2 is off: the modified click ticks its box with the channel chosen.
    Click(4, Qt::ShiftModifier);
    EXPECT_TRUE(view->Form().m_checkChannel[1]->isChecked());
    EXPECT_EQ(view->Model().m_channel[1], 4U);
    EXPECT_EQ(view->Model().m_channel[0], 3U);
    // Control works like Shift. Trace 2 is already on this time, so its channel goes from 4 to 2
    // and trace 1 keeps 3.
    Click(2, Qt::ControlModifier);
    EXPECT_EQ(view->Model().m_channel[1], 2U);
    EXPECT_TRUE(boxes.empty());

    // The strips of the traces' channels are marked.
    overview->RenderFrame();
    const QImage img = overview->Picture();
    // Takes one pixel just inside the strip's lower left corner. Channel 5 is on no trace and
    // gives the unmarked colour; channels 3 and 2, on traces 1 and 2, must differ from it and from
    // each other.
    const auto labelPixel = [&](std::uint32_t c) {
        const QRect r = overview->Renderer().StripRect(c);
        return img.pixel(r.left() + 1, r.bottom() - 1);
    };
    EXPECT_NE(labelPixel(3), labelPixel(5));
    EXPECT_NE(labelPixel(2), labelPixel(5));
    EXPECT_NE(labelPixel(2), labelPixel(3));
}

// Channel 7 has a strip to click but no scaling capability. The refusal shows in the panel's own
// message, trace 1 stays on channel 1 and no request reaches the publisher.
TEST_F(OverviewViewTest, AChannelTheListsDoNotOfferIsSaidAndNothingIsAsked) {
    Open();
    pub.ClearRequests();
    Click(7);
    EXPECT_EQ(view->Model().m_channel[0], 1U);
    pub.Step();
    EXPECT_TRUE(pub.Requests().empty());
    EXPECT_TRUE(overview->Panel()->MessageText().contains("not offered"));
}

TEST_F(OverviewViewTest, AChannelThatDoesNotConfirmTakesTheListsFailurePath) {
    Open();
    pub.IgnoreRequestsFor(130);  // the system answers, but never moves channel 130
    // Shortened so that the wait inside Click reaches the failure after a tenth of a second. It
    // must be set before the click that starts the change.
    view->ChannelChange().ConfirmTimeoutMs() = 100;
    Click(130);
    ASSERT_EQ(boxes.size(), 1U);
    EXPECT_NE(boxes[0].find("Channel 130 did not confirm"), std::string::npos);
    EXPECT_EQ(view->Model().m_channel[0], 1U);  // back on the channel it showed
}

// Home and End go to the first and last strips, 1 and 130. Down twice from 1 selects 3, which
// Return puts on trace 1; Up then selects 2, which Shift and Return put on trace 2.
TEST_F(OverviewViewTest, TheKeyboardChoosesAStripAndPutsItOnATrace) {
    Open();
    QWidget* picture = overview->Panel()->Picture();
    QTest::keyClick(picture, Qt::Key_Home);
    EXPECT_EQ(overview->Selected(), 1U);
    QTest::keyClick(picture, Qt::Key_Down);
    QTest::keyClick(picture, Qt::Key_Down);
    EXPECT_EQ(overview->Selected(), 3U);
    QTest::keyClick(picture, Qt::Key_Return);
    vq::test::FinishChannelChange(*view);
    EXPECT_EQ(view->Model().m_channel[0], 3U);
    QTest::keyClick(picture, Qt::Key_Up);
    QTest::keyClick(picture, Qt::Key_Return, Qt::ShiftModifier);
    vq::test::FinishChannelChange(*view);
    EXPECT_EQ(view->Model().m_channel[1], 2U);
    QTest::keyClick(picture, Qt::Key_End);
    EXPECT_EQ(overview->Selected(), 130U);
}

TEST_F(OverviewViewTest, EveryChannelIsListedAndTheTracesCaptureAsBefore) {
    Open();
    const std::vector<std::uint32_t> shown = overview->Renderer().Shown();
    EXPECT_EQ(shown, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 130}));
    EXPECT_FALSE(overview->Engine().Map().Channel(8).Streamed());
    EXPECT_EQ(overview->Engine().Map().Channel(130).rate, 10000.0);

    // The counts are compared as differences, so packets read before this point do not matter.
    const std::uint64_t before = view->Model().m_history[0].Appended();
    const std::uint64_t ours = overview->Reader().PacketCount();
    const std::uint64_t theirs = view->Pump().Reader().PacketCount();
    Publish(3000, 120);
    // Both readers took every packet; the traces' history has each sample.
    EXPECT_EQ(view->Model().m_history[0].Appended() - before, 3000U);
    EXPECT_EQ(view->Pump().Reader().PacketCount() - theirs, 3000U);
    EXPECT_EQ(overview->Reader().PacketCount() - ours, 3000U);
    EXPECT_EQ(overview->Engine().Strip(4).At(0).max, 120.0F);
    // Publish writes all 3000 packets before it has the pump read, so this also shows that a
    // backlog of that size is not overrun.
    EXPECT_EQ(view->Pump().OverrunCount(), 0U);
}

TEST_F(OverviewViewTest, AChannelThatChangesGroupMovesToItsNewRate) {
    Open();
    Publish(300, 9);
    ASSERT_TRUE(overview->Engine().Strip(6).HasSamples());
    // Elsewhere, channel 6 goes to 2 kS/s; the report says something changed.
    pub.SetChannelSampling(6, 0, 3);
    pub.PublishChannelReport(6);
    // One packet is enough to make the pump read, and the changed map is picked up with it. Group
    // 5 has six members by now, which Publish allows for.
    Publish(1, 0);
    EXPECT_EQ(overview->Engine().Map().Channel(6).rate, 2000.0);
    // Samples taken at 30 kS/s cannot share a strip with those at 2 kS/s, so the strip starts
    // again empty.
    EXPECT_FALSE(overview->Engine().Strip(6).HasSamples());
    Publish(20, -40, 3);
    EXPECT_EQ(overview->Engine().Strip(6).At(0).min, -40.0F);
}

// Settings go in as plain numbers and are checked where they take effect: filter 1 as the
// SpikeBand filter, layout 2 as Groups, and "1-4" as four reference members.
TEST_F(OverviewViewTest, SettingsAndTheOpenWindowAreKeptInTheProfile) {
    vq::overview::Settings s = overview->CurrentSettings();
    s.windowSeconds = 5.0;
    s.filter = 1;
    s.reference = true;
    s.referenceChannels = "1-4";
    s.layout = 2;
    s.groupSize = 4;
    overview->Apply(s);
    Open();
    // Destroyed while still open, so the next overview can learn that it was open only from the
    // profile.
    overview.reset();

    overview = std::make_unique<COverview>(
        view->Pump(), std::make_unique<vq::view::COverviewTraces>(*view), nullptr);
    overview->Restore();
    EXPECT_TRUE(overview->IsOpen());
    EXPECT_EQ(overview->CurrentSettings().windowSeconds, 5.0);
    EXPECT_EQ(overview->Engine().Filter(), vq::overview::StripFilter::SpikeBand);
    EXPECT_TRUE(overview->Engine().ReferenceOn());
    EXPECT_EQ(overview->Engine().ReferenceMembers().count(), 4U);
    EXPECT_EQ(overview->Renderer().Look().layout, vq::overview::LayoutKind::Groups);
    overview->SetOpen(false);
    // The new overview is constructed before the assignment destroys the old one; Restore runs
    // after both.
    overview = std::make_unique<COverview>(
        view->Pump(), std::make_unique<vq::view::COverviewTraces>(*view), nullptr);
    overview->Restore();
    EXPECT_FALSE(overview->IsOpen());
}

// The traces of a program that shows none; the overview alone over a pump of its own.
class CNoTraces final : public vq::overview::ITraceChannels {
  public:
    // Channel numbers start at 1, so 0 stands for a trace with no channel.
    std::uint32_t ChannelOnTrace(std::uint32_t /*t*/) const override { return 0; }
    bool Offered(std::uint32_t /*channel*/) const override { return false; }
    bool PutOnTrace(std::uint32_t /*t*/, std::uint32_t /*channel*/) override { return false; }
    bool ChangePending() const override { return false; }
    std::array<QColor, 2> TraceColours() const override { return {Qt::red, Qt::blue}; }
};

TEST(OverviewRestartTest, APublisherThatRestartsWithAnotherMapIsFollowed) {
    CPublisherFixture pub;
    ASSERT_TRUE(pub.Open());
    const auto add = [&pub](std::uint32_t c, std::uint32_t group) {
        PublishedChannel ch;
        ch.number = c;
        ch.label = "chan" + std::to_string(c);
        ch.group = group;
        pub.AddChannel(ch);
    };
    for (std::uint32_t c = 1; c <= 6; ++c) {
        add(c, 5);
    }
    vq::link::CPacketPump pump;
    // Declared after the pump it refers to, so it is destroyed first.
    COverview overview(pump, std::make_unique<CNoTraces>(), nullptr);
    overview.Dock()->resize(900, 700);
    overview.SetOpen(true);
    overview.RenderFrame();
    const auto publish = [&](int packets, std::int16_t value, std::uint32_t group) {
        const auto n = static_cast<std::uint32_t>(pub.GroupList(group).size());
        for (int i = 0; i < packets; ++i) {
            pub.PublishGroupPacket(group, std::vector<std::int16_t>(n, value));
        }
        pump.OnLinkMessage(vq::link::LinkResult::Ok, 0);
    };
    publish(100, 5, 5);
    EXPECT_EQ(overview.Reader().PacketCount(), 100U);

    pub.Close();
    overview.RenderFrame();  // the link is gone: the picture keeps what it showed
    EXPECT_TRUE(overview.Engine().Map().Channel(1).Streamed());
    EXPECT_EQ(overview.Renderer().Shown().size(), 6U);

    // The next acquisition streams three channels at 10 kS/s.
    ASSERT_TRUE(pub.Open());
    for (std::uint32_t c = 1; c <= 3; ++c) {
        add(c, 4);
    }
    // No packet has been published since the reopening, so rendering alone has to notice the new
    // publisher. All three channels are added beforehand, so this frame sees the complete map.
    overview.RenderFrame();
    EXPECT_EQ(overview.Engine().Map().Channel(1).rate, 10000.0);
    EXPECT_FALSE(overview.Engine().Map().Channel(5).present);
    EXPECT_EQ(overview.Renderer().Shown(), (std::vector<std::uint32_t>{1, 2, 3}));
    publish(40, 77, 4);
    EXPECT_EQ(overview.Engine().Strip(2).At(0).max, 77.0F);
    // Moving to the new publisher must not be counted as lost packets.
    EXPECT_EQ(overview.Reader().OverrunCount(), 0U);
    overview.SetOpen(false);
}

}  // namespace
