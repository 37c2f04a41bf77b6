// The channel settings dialogs over an in-process publisher: what they show for a channel, what
// their OK sends, and the seam that replaces running them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTimer>

#include <tuple>
#include <vector>

#include "quorlin/input_dialogs.h"
#include "view/publisher_fixture.h"

namespace {

using Request = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// Publishes two channels for each test: 12, which can be re-sampled, and 13, which cannot. A test
// works a dialog directly and then reads through Sent() what reached the publisher.
class QuorlinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pub.Open());
        vq::test::PublishedChannel ch;
        ch.number = 12;
        // Sixteen characters fill the label bytes completely. The title expected for channel 12
        // ends at P, so the word written after them must not show.
        ch.label = "ABCDEFGHIJKLMNOP";
        ch.filter = 3;
        ch.group = 4;
        // The channel has to be added first, because the raw write below goes into its record.
        pub.AddChannel(ch);
        // Right after the 16 label bytes: not part of the label.
        vq::platform::WriteWord(pub.ChannelRecord(12), vq::link::kChanLabelWordOffset, 0x41414141);
        // The struct is reused, so channel 13 keeps filter 3 and group 4 and differs only in
        // number, label and flags.
        ch.number = 13;
        ch.label = "fixed13";
        ch.samplingFlags = 0;  // cannot be re-sampled
        pub.AddChannel(ch);
    }
    void TearDown() override {
        // The runner lives outside the fixture, so one installed by a test would otherwise still
        // be in place for the next.
        vq::quorlin::SetInputDialogRunner({});
        pub.Close();
    }

    // Steps the publisher before reading its list, then cuts each request down to (channel,
    // filter, group) for a plain comparison.
    std::vector<Request> Sent() {
        pub.Step();
        std::vector<Request> out;
        for (const auto& r : pub.Requests()) {
            out.emplace_back(r.channel, r.filter, r.group);
        }
        return out;
    }

    vq::test::CPublisherFixture pub;
};

// One row of the table below. The name becomes the test's suffix, so it may hold only characters
// that gtest accepts there.
struct ShownCase {
    const char* name;
    int channel;
    const char* title;
    const char* sampling;
    bool enabled;
};

class DialogShowsTest : public QuorlinTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(DialogShowsTest, TitleSamplingAndControls) {
    const ShownCase& c = GetParam();
    CManualInputDialog manual(nullptr, c.channel);
    CAutoInputDialog automatic(nullptr, c.channel);
    // The casts give the braced list one element type; from two different pointer types the loop
    // could not deduce it.
    for (vq::quorlin::CChannelInputDialog* d :
         {static_cast<vq::quorlin::CChannelInputDialog*>(&manual),
          static_cast<vq::quorlin::CChannelInputDialog*>(&automatic)}) {
        EXPECT_EQ(d->TitleLabel()->text(), QString::fromLatin1(c.title));
        EXPECT_EQ(d->SamplingLabel()->text(), QString::fromLatin1(c.sampling));
        EXPECT_EQ(d->FilterBox()->isEnabled(), c.enabled);
    }
    // Stops here on null, because the next line dereferences the box. The automatic dialog has no
    // group box at all.
    ASSERT_NE(manual.GroupBox(), nullptr);
    EXPECT_EQ(manual.GroupBox()->isEnabled(), c.enabled);
    EXPECT_EQ(automatic.GroupBox(), nullptr);
}

// Channel 100 was never published and 13 cannot be re-sampled: both give the same sampling text
// and disabled controls, and only the title tells them apart.
INSTANTIATE_TEST_SUITE_P(Channels, DialogShowsTest,
                         ::testing::Values(ShownCase{"Sampled", 12, "Channel 12: ABCDEFGHIJKLMNOP",
                                                     "Filter 3, group 4", true},
                                           ShownCase{"NoChannel", 0, "No channel", "", false},
                                           ShownCase{"Missing", 100, "Channel 100: not available",
                                                     "Sampling cannot be changed", false},
                                           ShownCase{"Fixed", 13, "Channel 13: fixed13",
                                                     "Sampling cannot be changed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuorlinTest, ControlsStartAtTheCurrentSampling) {
    CManualInputDialog d(nullptr, 12);
    EXPECT_EQ(d.FilterBox()->value(), 3);
    // Each entry carries its group number as item data, so the check does not depend on the
    // position in the list.
    EXPECT_EQ(d.GroupBox()->currentData().toUInt(), 4u);
    EXPECT_EQ(d.GroupBox()->count(), 6);  // groups 0 to 5
}

TEST_F(QuorlinTest, ManualOkSendsFilterAndGroup) {
    CManualInputDialog d(nullptr, 12);
    d.FilterBox()->setValue(6);
    d.GroupBox()->setCurrentIndex(d.GroupBox()->findData(QVariant(3u)));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(Sent(), (std::vector<Request>{{12, 6, 3}}));
}

TEST_F(QuorlinTest, AutomaticOkKeepsTheGroup) {
    CAutoInputDialog d(nullptr, 12);
    d.FilterBox()->setValue(6);
    d.accept();
    // The group was not offered for choice, so the 4 in the request is the one the channel already
    // had.
    EXPECT_EQ(Sent(), (std::vector<Request>{{12, 6, 4}}));
}

// Three ways to send nothing: OK with untouched controls, a changed filter that is cancelled, and
// OK with no channel.
TEST_F(QuorlinTest, NothingIsSentWithoutAChange) {
    {
        CManualInputDialog unchanged(nullptr, 12);
        unchanged.accept();
    }
    {
        CManualInputDialog cancelled(nullptr, 12);
        cancelled.FilterBox()->setValue(6);
        cancelled.reject();
    }
    {
        CManualInputDialog none(nullptr, 0);
        none.accept();
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(QuorlinTest, ChoiceRefusesAGroupBeyond5) {
    const vq::quorlin::ChannelSettings s = vq::quorlin::ReadChannelSettings(12);
    EXPECT_FALSE(vq::quorlin::ApplySamplingChoice(s, {2, 6}));
    EXPECT_TRUE(vq::quorlin::ApplySamplingChoice(s, {2, 5}));
    // Exactly one request: the refused choice of group 6 left no trace, and group 5 is the highest
    // accepted.
    EXPECT_EQ(Sent(), (std::vector<Request>{{12, 2, 5}}));
}

TEST_F(QuorlinTest, RunnerReplacesTheDialogs) {
    std::vector<std::tuple<bool, QWidget*, int>> runs;
    QWidget parent;
    vq::quorlin::SetInputDialogRunner(
        [&runs](bool manual, QWidget* p, int channel) { runs.emplace_back(manual, p, channel); });
    vq::quorlin::RunInputDialog(true, &parent, 12);
    vq::quorlin::RunInputDialog(false, nullptr, 0);
    EXPECT_EQ(runs, (std::vector<std::tuple<bool, QWidget*, int>>{{true, &parent, 12},
                                                                  {false, nullptr, 0}}));
    // The setter hands back the runner it replaces, here the one installed above. This also
    // removes it before `runs`, which it refers to, goes away.
    EXPECT_TRUE(static_cast<bool>(vq::quorlin::SetInputDialogRunner({})));
}

TEST_F(QuorlinTest, RealDialogRunsModallyUntilClosed) {
    // The dialog that is up is accepted as soon as the modal loop runs.
    QTimer closer;
    bool seen = false;
    // RunInputDialog blocks and returns no pointer, so the timer searches the top-level widgets.
    // It repeats, so a tick before the dialog is visible does no harm.
    QObject::connect(&closer, &QTimer::timeout, [&seen]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CAutoInputDialog*>(w); d != nullptr && d->isVisible()) {
                seen = true;
                d->accept();
            }
        }
    });
    closer.start(5);
    vq::quorlin::RunInputDialog(false, nullptr, 12);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
