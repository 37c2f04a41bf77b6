// Channel selection and settings of the real view over an in-process publisher: the channel
// lists, putting channels on and off the traces and the order of the sampling requests, the
// positions in group 5's list, the channel reports, the settings dialog choice, and the bounded
// waits for a system that does not confirm.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "link/monitor_thread.h"
#include "platform/message_box.h"
#include "quorlin/input_dialogs.h"
#include "res/resource.h"
#include "view/finish_change.h"
#include "view/oscilloscope_view.h"
#include "view/publisher_fixture.h"

namespace {

using vq::capture::TraceSampling;
using vq::platform::MessageRequest;
using vq::platform::MessageResult;
using vq::test::CPublisherFixture;
using vq::test::PublishedChannel;

using Request = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // channel, filter, group

std::vector<Request> AsTuples(const std::vector<vq::test::AppliedRequest>& list) {
    std::vector<Request> out;
    for (const auto& r : list) {
        out.emplace_back(r.channel, r.filter, r.group);
    }
    return out;
}

// Packets waiting in the transmit queue (complete ones, from the tail).
int QueuedPackets() {
    std::uint8_t* tx = vq::link::LinkAreaData(vq::link::kAreaTransmit);
    std::uint32_t index =
        vq::platform::LoadAcquire(vq::platform::WordAt(tx, vq::link::kTxTailOffset));
    const std::uint32_t head =
        vq::platform::LoadAcquire(vq::platform::WordAt(tx, vq::link::kTxHeadOffset));
    int n = 0;
    while (index != head && index <= vq::link::kTxLastStart && n < 1000) {
        const std::uint8_t* slot = tx + vq::link::kTxSlotsOffset + 4 * std::size_t{index};
        if (vq::platform::LoadAcquire(vq::platform::WordAt(slot, 0)) == 0) {
            break;
        }
        ++n;
        index += 2u + slot[7];
        if (index > vq::link::kTxLastStart) {
            index = 0;
        }
    }
    return n;
}

// A view that records, for every group packet it captures, whether a channel change was in
// progress at that moment.
class CProbeView : public COscilloscopeView {
  public:
    void OnGroupData(const vq::link::PacketHeader* packet) override {
        pendingAtGroupData.push_back(ChannelChange().Pending());
        COscilloscopeView::OnGroupData(packet);
    }
    std::vector<bool> pendingAtGroupData;
};

// A 0x48 (or other type) channel report as the ring would carry it.
std::vector<std::uint32_t> ChannelReport(std::uint32_t channel, std::uint8_t type = 0x48) {
    std::vector<std::uint32_t> words(2 + vq::link::kChanInfoDlen, 0);
    words[0] = 1;
    words[1] = vq::link::kConfigChannelId | std::uint32_t{type} << 16 |
               std::uint32_t{vq::link::kChanInfoDlen} << 24;
    words[vq::link::kChanNumberOffset / 4] = channel;
    return words;
}
const vq::link::PacketHeader* AsPacket(const std::vector<std::uint32_t>& words) {
    return reinterpret_cast<const vq::link::PacketHeader*>(words.data());
}

struct Box {
    MessageRequest request;
    std::size_t requestsBefore;  // sampling requests the publisher had taken when it was shown
};

// Eligible: 5, 9, 12 (12 with a 16-character label). Not offered: 2 and 7 (no usable scaling,
// both sampled in group 5), 150 (beyond the view's channels).
class ChannelsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previousHandler = vq::platform::SetMessageHandler([this](const MessageRequest& r) {
            pub.Step();
            boxes.push_back({r, pub.Requests().size()});
            return MessageResult::Ok;
        });
        ASSERT_TRUE(pub.Open());
        // The reader's place in the ring is process-wide: start at this test's ring head.
        vq::link::LinkResetReadPosition();
    }

    void TearDown() override {
        StopWatcher();
        view.reset();
        pub.Close();
        vq::platform::SetMessageHandler(m_previousHandler);
        vq::quorlin::SetInputDialogRunner({});
    }

    void PublishChannels() {
        Add(2, "ref2", 0, 0, 5);
        Add(5, "elec5", vq::link::kCapScaling, 1, 2);
        Add(7, "noscale7", 0, 0, 5);
        Add(9, "elec9", vq::link::kCapScaling, 0, 0);
        Add(12, "ABCDEFGHIJKLMNOP", vq::link::kCapScaling, 3, 4);
        // A byte right after the label: the label must still end after 16 characters.
        vq::platform::WriteWord(pub.ChannelRecord(12), vq::link::kChanLabelWordOffset, 0x41414141);
        Add(150, "aout150", vq::link::kCapScaling, 0, 0);
    }

    void Add(std::uint32_t number, const std::string& label, std::uint32_t caps,
             std::uint32_t filter, std::uint32_t group) {
        PublishedChannel ch;
        ch.number = number;
        ch.label = label;
        ch.caps = caps;
        ch.filter = filter;
        ch.group = group;
        pub.AddChannel(ch);
    }

    // Builds the view and runs its initial update with the publisher confirming requests.
    template <typename View = COscilloscopeView>
    View& Start(bool thread = true) {
        if (thread) {
            pub.StartThread();
        }
        auto v = std::make_unique<View>();
        View& ref = *v;
        view = std::move(v);
        view->resize(vq::view::CScopeForm::FormSize());
        view->OnInitialUpdate();
        Finish();
        return ref;
    }

    // Instead of the publisher's own thread: takes the queue only after a packet has waited
    // there for a while, and notes the most packets ever queued at once. A view that sends its
    // next request before the previous one is confirmed has two in the queue by then.
    void StartWatcher(std::function<void()> onRequest = {}) {
        pub.StopThread();
        m_watching = true;
        m_watcher = std::thread([this, onRequest]() {
            while (m_watching.load()) {
                if (QueuedPackets() > 0) {
                    if (onRequest) {
                        onRequest();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    maxQueued = std::max(maxQueued.load(), QueuedPackets());
                    pub.Step();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void StopWatcher() {
        m_watching = false;
        if (m_watcher.joinable()) {
            m_watcher.join();
        }
    }

    std::vector<Request> TakenRequests() {
        pub.Step();
        return AsTuples(pub.Requests());
    }

    void Select(std::uint32_t t, int index) { view->Model().SelectChannelEntry(t, index); }
    void Tick(std::uint32_t t, bool on) {
        view->Form().m_checkChannel[t]->setChecked(on);
        emit view->Form().m_checkChannel[t]->clicked(on);
        Finish();
    }
    void Finish() { vq::test::FinishChannelChange(*view); }
    std::vector<std::uint32_t> Active() const {
        return {view->Disp().m_activeTraces.begin(), view->Disp().m_activeTraces.end()};
    }
    static std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> Sampling(
        const TraceSampling& s) {
        return {s.filter, s.group, s.listIndex};
    }
    std::pair<std::uint32_t, std::uint32_t> Record(std::uint32_t channel) const {
        std::uint32_t f = 0;
        std::uint32_t g = 0;
        pub.ChannelSampling(channel, &f, &g);
        return {f, g};
    }
    bool PositionShown(std::uint32_t t) const {
        return !view->Form().m_labelPosition[t]->isHidden() &&
               !view->Form().m_sliderPosition[t]->isHidden();
    }
    // Switched off after a channel that did not confirm: the list stays open for another one.
    void ExpectOffWithListOpen(std::uint32_t t) const {
        EXPECT_EQ(view->Model().m_channel[t], 0u);
        EXPECT_EQ(Sampling(view->Model().m_sampling[t]), std::make_tuple(0u, 0u, 0u));
        EXPECT_TRUE(view->Form().m_comboChannel[t]->isEnabled());
        EXPECT_FALSE(PositionShown(t));
    }
    void SelectChannel(std::uint32_t t, std::uint32_t channel) {
        const int item = view->Form().m_comboChannel[t]->findData(QVariant(channel));
        ASSERT_GE(item, 0) << channel;
        Select(t, item);
    }

    void ExpectOff(std::uint32_t t) const {
        EXPECT_EQ(view->Model().m_channel[t], 0u);
        EXPECT_EQ(Sampling(view->Model().m_sampling[t]), std::make_tuple(0u, 0u, 0u));
        EXPECT_FALSE(view->Form().m_comboChannel[t]->isEnabled());
        EXPECT_FALSE(PositionShown(t));
    }

    CPublisherFixture pub;
    std::unique_ptr<COscilloscopeView> view;
    std::vector<Box> boxes;
    std::atomic<int> maxQueued{0};

  private:
    vq::platform::MessageHandler m_previousHandler;
    std::atomic<bool> m_watching{false};
    std::thread m_watcher;
};

TEST_F(ChannelsTest, StartUpOffersTheEligibleChannelsAndPutsTheFirstOnTrace0) {
    PublishChannels();
    Start();

    ASSERT_EQ(view->Model().m_channelCount, 3u);
    EXPECT_EQ(
        std::vector<std::uint32_t>(view->Model().m_channelList, view->Model().m_channelList + 3),
        (std::vector<std::uint32_t>{5, 9, 12}));
    const std::vector<QString> labels = {"elec5", "elec9", "ABCDEFGHIJKLMNOP"};
    for (std::uint32_t t = 0; t < 2; ++t) {
        QComboBox* combo = view->Form().m_comboChannel[t];
        ASSERT_EQ(combo->count(), 3) << t;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(combo->itemText(i), labels[i]) << t << " " << i;
            EXPECT_EQ(combo->itemData(i).toUInt(), view->Model().m_channelList[i]) << t << " " << i;
        }
    }

    EXPECT_EQ(view->Form().m_comboChannel[0]->currentIndex(), 0);
    EXPECT_TRUE(view->Form().m_comboChannel[0]->isEnabled());
    EXPECT_TRUE(PositionShown(0));
    EXPECT_EQ(view->Model().m_channel[0], 5u);
    // Channel 5 joined group 5 between channels 2 and 7.
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 1u));
    EXPECT_EQ(view->Model().m_savedSampling[0].filter, 1u);
    EXPECT_EQ(view->Model().m_savedSampling[0].group, 2u);
    EXPECT_EQ(Record(5), std::make_pair(2u, 5u));

    EXPECT_EQ(view->Form().m_comboChannel[1]->currentIndex(), 1);
    ExpectOff(1);
    EXPECT_EQ(view->Model().m_savedSampling[1].filter, 0u);
    EXPECT_EQ(view->Model().m_savedSampling[1].group, 0u);

    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 2, 5}}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ChannelsTest, WithoutEligibleChannelsNothingIsShownOrSent) {
    Add(2, "ref2", 0, 0, 5);
    Add(150, "aout150", vq::link::kCapScaling, 0, 0);
    Start();
    EXPECT_EQ(view->Model().m_channelCount, 0u);
    EXPECT_EQ(view->Form().m_comboChannel[0]->count(), 0);
    EXPECT_EQ(view->Model().m_channel[0], 0u);
    EXPECT_EQ(view->Model().m_channel[1], 0u);
    EXPECT_TRUE(Active().empty());
    EXPECT_TRUE(TakenRequests().empty());

    // The histories are not cleared when there is nothing to show.
    view->Model().m_history[0] = {1, 2};
    view->Model().m_history[1] = {3, 4};
    view->InitChannelSelection();
    Finish();
    EXPECT_EQ(view->Model().m_history[0].size(), 2u);
    EXPECT_EQ(view->Model().m_history[1].size(), 2u);
}

TEST_F(ChannelsTest, WithOneEligibleChannelTrace1HasNone) {
    Add(9, "elec9", vq::link::kCapScaling, 0, 0);
    Start();
    EXPECT_EQ(view->Model().m_channel[0], 9u);
    EXPECT_EQ(view->Form().m_comboChannel[1]->currentIndex(), -1);
    ExpectOff(1);

    // Ticking "Channel 2" without a selection leaves the trace waiting for one.
    Tick(1, true);
    EXPECT_EQ(view->Model().m_channel[1], 0u);
    EXPECT_TRUE(view->Form().m_comboChannel[1]->isEnabled());
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
    Select(1, 0);
    view->OnChannelChange(1);
    Finish();
    EXPECT_EQ(view->Model().m_channel[1], 9u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 1}));
}

TEST_F(ChannelsTest, SelectingTheShownChannelSendsNothingButClearsTheHistories) {
    PublishChannels();
    Start();
    pub.Step();
    pub.ClearRequests();
    view->Model().m_history[0] = {1, 2, 3};
    view->Model().m_history[1] = {4, 5, 6};

    view->OnChannelChange(0);
    Finish();

    EXPECT_TRUE(TakenRequests().empty());
    EXPECT_TRUE(view->Model().m_history[0].empty());
    EXPECT_TRUE(view->Model().m_history[1].empty());
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
}

TEST_F(ChannelsTest, AnotherChannelIsPutOnOnlyAfterTheOldOneIsGivenBack) {
    PublishChannels();
    Start();
    pub.Step();
    pub.ClearRequests();
    StartWatcher();

    Select(0, 2);
    view->OnChannelChange(0);
    Finish();
    StopWatcher();

    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 1, 2}, {12, 2, 5}}));
    EXPECT_EQ(maxQueued.load(), 1) << "a request was sent before the previous one was confirmed";
    EXPECT_EQ(Record(5), std::make_pair(1u, 2u));
    EXPECT_EQ(view->Model().m_channel[0], 12u);
    EXPECT_EQ(view->Model().m_savedSampling[0].filter, 3u);
    EXPECT_EQ(view->Model().m_savedSampling[0].group, 4u);
    // Group 5 is now 2, 7, 12.
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 2u));
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(ChannelsTest, ActiveListAndPositionsFollowTheTraces) {
    PublishChannels();
    Start();

    Select(0, 1);  // trace 0: 5 -> 9; group 5 = 2, 7, 9
    view->OnChannelChange(0);
    Finish();
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 2u));

    Select(1, 0);  // trace 1 on with 5; group 5 = 2, 5, 7, 9: channel 9 moves to 3
    Tick(1, true);
    EXPECT_EQ(view->Disp().m_traceCount, 2u);
    EXPECT_EQ(view->Model().m_channel[1], 5u);
    EXPECT_EQ(Sampling(view->Model().m_sampling[1]), std::make_tuple(2u, 5u, 1u));
    EXPECT_EQ(view->Model().m_sampling[0].listIndex, 3u);
    EXPECT_TRUE(view->Form().m_comboChannel[1]->isEnabled());
    EXPECT_TRUE(PositionShown(1));
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 0, 1}));

    Tick(1, false);  // channel 5 back to {1, 2}: channel 9 moves back to 2
    EXPECT_EQ(view->Disp().m_traceCount, 1u);
    ExpectOff(1);
    EXPECT_EQ(Record(5), std::make_pair(1u, 2u));
    EXPECT_EQ(view->Model().m_sampling[0].listIndex, 2u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 0}));

    Tick(1, true);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 0, 1}));
    Tick(0, false);  // every entry of trace 0 goes, trace 1's stays
    ExpectOff(0);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(Record(9), std::make_pair(0u, 0u));
    EXPECT_EQ(view->Model().m_sampling[1].listIndex, 1u);  // group 5 = 2, 5, 7
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ChannelsTest, PositionIsTheLastEntryOfTheChannelInTheList) {
    PublishChannels();
    Start();
    // A peer in the middle of a move lists channel 5 twice; channel 9 then joins at the end.
    pub.SetGroupList(5, {5, 2, 5});
    Select(1, 1);
    Tick(1, true);
    ASSERT_EQ(pub.GroupList(5), (std::vector<std::uint32_t>{5, 2, 5, 9}));
    EXPECT_EQ(view->Model().m_sampling[0].listIndex, 2u);
    EXPECT_EQ(view->Model().m_sampling[1].listIndex, 3u);
}

TEST_F(ChannelsTest, LinkMessagesWaitUntilTheChangeIsComplete) {
    PublishChannels();
    CProbeView& probe = Start<CProbeView>();
    // While the view waits for each confirmation, a group packet arrives and the monitor's
    // message is posted.
    StartWatcher([this]() {
        pub.PublishGroupPacket(5, {10, 20, 30});
        QCoreApplication::postEvent(&view->Pump(),
                                    new vq::link::CLinkMessageEvent(vq::link::kLinkOk));
    });

    Select(0, 2);
    view->OnChannelChange(0);
    EXPECT_TRUE(view->ChannelChange().Pending());
    Finish();
    StopWatcher();

    QCoreApplication::sendPostedEvents(&view->Pump(), vq::link::CLinkMessageEvent::EventType());
    ASSERT_FALSE(probe.pendingAtGroupData.empty()) << "the held messages were not posted again";
    for (const bool pending : probe.pendingAtGroupData) {
        EXPECT_FALSE(pending) << "a group packet was captured during the change";
    }
}

TEST_F(ChannelsTest, PacketsAfterAReportWaitForTheChangeItBegins) {
    PublishChannels();
    CProbeView& probe = Start<CProbeView>();
    pub.StopThread();  // each confirmation is given by hand below
    pub.SetChannelSampling(5, 4, 3);
    pub.PublishGroupPacket(5, {1, 2, 3});
    pub.PublishChannelReport(5);
    pub.PublishGroupPacket(5, {4, 5, 6});
    pub.PublishGroupPacket(5, {7, 8, 9});

    view->Pump().OnLinkMessage(vq::link::kLinkOk, 0);
    // The handler has returned to the event loop with the request back to group 5 sent: the
    // packets behind the report wait with the change, and a link message meanwhile is held.
    ASSERT_TRUE(view->ChannelChange().Pending());
    EXPECT_EQ(probe.pendingAtGroupData, (std::vector<bool>{false}));
    QCoreApplication::postEvent(&view->Pump(), new vq::link::CLinkMessageEvent(vq::link::kLinkOk));
    QCoreApplication::sendPostedEvents(&view->Pump(), vq::link::CLinkMessageEvent::EventType());
    EXPECT_EQ(probe.pendingAtGroupData.size(), 1u);

    pub.Step();
    Finish();
    EXPECT_EQ(probe.pendingAtGroupData, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(Record(5), std::make_pair(4u, 5u));
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(4u, 5u, 1u));
}

TEST_F(ChannelsTest, AChangeAskedDuringAnotherWaitsForIt) {
    PublishChannels();
    Start();
    pub.Step();
    pub.ClearRequests();
    StartWatcher();

    // Two selections before the first is confirmed, as a user's clicks while the window paints.
    Select(0, 2);
    view->OnChannelChange(0);
    ASSERT_TRUE(view->ChannelChange().Pending()) << "the handler waited in a loop of its own";
    Select(1, 1);
    Tick(1, true);
    StopWatcher();

    EXPECT_EQ(maxQueued.load(), 1) << "a request was sent before the previous one was confirmed";
    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 1, 2}, {12, 2, 5}, {9, 2, 5}}));
    EXPECT_EQ(view->Model().m_channel[0], 12u);
    EXPECT_EQ(view->Model().m_channel[1], 9u);
    // Group 5 is 2, 7, 12 and then 2, 7, 9, 12: trace 0's position follows.
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 3u));
    EXPECT_EQ(Sampling(view->Model().m_sampling[1]), std::make_tuple(2u, 5u, 2u));
    EXPECT_EQ(view->Disp().m_traceCount, 2u);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ChannelsTest, ReportWithGroupStill5OnlyFollowsTheFilter) {
    PublishChannels();
    Start();
    pub.Step();
    pub.ClearRequests();
    pub.SetChannelSampling(5, 7, 5);

    const auto report = ChannelReport(5);
    view->OnChannelInfo(AsPacket(report));
    Finish();

    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(7u, 5u, 1u));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(TakenRequests().empty());
}

TEST_F(ChannelsTest, ReportOfAnotherGroupWarnsThenSwitchesBack) {
    PublishChannels();
    Start();
    Select(1, 1);
    Tick(1, true);  // trace 1 shows 9; group 5 = 2, 5, 7, 9
    pub.Step();
    pub.ClearRequests();
    pub.SetChannelSampling(5, 4, 3);  // moved elsewhere: group 5 = 2, 7, 9
    view->Model().m_sampling[1].listIndex = 99;

    const auto report = ChannelReport(5);
    view->OnChannelInfo(AsPacket(report));
    Finish();

    ASSERT_EQ(boxes.size(), 1u);
    const MessageRequest& box = boxes[0].request;
    EXPECT_EQ(box.text, "Channel sampling rate has to be at 30kHz!\nProgram will change it back.");
    EXPECT_EQ(box.caption, "Channel Setting Warning");
    EXPECT_EQ(box.icon, vq::platform::MessageIcon::Warning);
    EXPECT_EQ(box.buttons, vq::platform::MessageButtons::Ok);
    EXPECT_EQ(box.owner, view.get());
    EXPECT_EQ(boxes[0].requestsBefore, 0u) << "switched back before the warning was dismissed";

    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 4, 5}}));
    EXPECT_EQ(Record(5), std::make_pair(4u, 5u));
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(4u, 5u, 1u));
    EXPECT_EQ(view->Model().m_sampling[1].listIndex,
              3u);  // the other trace is found in the same list
}

TEST_F(ChannelsTest, ReportsForNoShownChannelOrOfAnotherTypeChangeNothing) {
    PublishChannels();
    Start();
    pub.SetChannelSampling(5, 4, 3);
    pub.SetChannelSampling(12, 4, 3);
    pub.Step();
    pub.ClearRequests();

    const struct {
        const char* name;
        std::uint32_t channel;
        std::uint8_t type;
    } cases[] = {
        {"channel on no trace", 12, 0x48},
        {"another type", 5, 0x47},
        // Trace 1 has no channel: a report without a channel number is not for it.
        {"no channel number", 0, 0x48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = ChannelReport(c.channel, c.type);
        view->OnChannelInfo(AsPacket(report));
        Finish();
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(TakenRequests().empty());
        EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 1u));
        ExpectOff(1);
    }
}

TEST_F(ChannelsTest, SettingsDialogMovesTheChannelAndTheViewBringsItBack) {
    PublishChannels();
    Start();
    pub.Step();
    pub.ClearRequests();

    // The user asks for group 3 in the manual dialog; the system reports the change.
    {
        CManualInputDialog dialog(view.get(), 5);
        dialog.GroupBox()->setCurrentIndex(dialog.GroupBox()->findData(QVariant(3u)));
        dialog.accept();
    }
    pub.Step();
    EXPECT_EQ(Record(5), std::make_pair(2u, 3u));
    pub.PublishChannelReport(5);
    view->Pump().OnLinkMessage(vq::link::kLinkOk, 0);
    Finish();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.caption, "Channel Setting Warning");
    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 2, 3}, {5, 2, 5}}));
    EXPECT_EQ(Sampling(view->Model().m_sampling[0]), std::make_tuple(2u, 5u, 1u));
}

TEST_F(ChannelsTest, CartTypeChoosesTheDialog) {
    PublishChannels();
    Start();
    struct Run {
        bool manual;
        QWidget* parent;
        int channel;
    };
    std::vector<Run> runs;
    vq::quorlin::SetInputDialogRunner([&runs](bool manual, QWidget* parent, int channel) {
        runs.push_back({manual, parent, channel});
    });

    const struct {
        std::optional<const char*> cartType;  // nullopt: the entry is missing
        bool manual;
    } cases[] = {
        {std::nullopt, false}, {"Research", true},    {"RESEARCH", true}, {"research", true},
        {"Kestrane", false},   {"Researcher", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cartType.value_or("(missing)"));
        {
            QSettings global(QSettings::NativeFormat, QSettings::UserScope, "Veltrane",
                             "GlobalSettings");
            if (c.cartType) {
                global.setValue("CartType", QString::fromLatin1(*c.cartType));
            } else {
                global.remove("CartType");
            }
            global.sync();
        }
        runs.clear();
        view->ShowChannelSettings(0);
        // The button of trace 1, whose trace has no channel.
        static_cast<QAbstractButton*>(view->Form().Control(vq::res::IDC_BUTTON_SETTINGS2))->click();

        ASSERT_EQ(runs.size(), 2u);
        for (const Run& r : runs) {
            EXPECT_EQ(r.manual, c.manual);
            EXPECT_EQ(r.parent, view.get());
        }
        EXPECT_EQ(runs[0].channel, 5);
        EXPECT_EQ(runs[1].channel, 0);
    }
}

// --- A system that never confirms ---------------------------------------------------------

TEST_F(ChannelsTest, UnconfirmedChannelIsReportedAfterTheBoundAndTheTraceSwitchedOff) {
    PublishChannels();
    Start();
    pub.StopThread();  // from here on nothing is confirmed
    pub.ClearRequests();
    ASSERT_EQ(view->ChannelChange().ConfirmTimeoutMs(), 3000);

    Select(1, 1);
    Tick(1, true);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text,
              "Channel 9 did not confirm its new sampling within 3 seconds.\n"
              "CH2 has been switched off.");
    EXPECT_EQ(boxes[0].request.caption, "Oscilloscope");
    EXPECT_EQ(boxes[0].request.icon, vq::platform::MessageIcon::Warning);
    EXPECT_EQ(boxes[0].request.owner, view.get());
    EXPECT_FALSE(view->Form().m_checkChannel[1]->isChecked());
    EXPECT_EQ(view->Disp().m_traceCount, 1u);
    ExpectOffWithListOpen(1);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(view->Model().m_channel[0], 5u);
    // The switch-on request, then the channel's former sampling.
    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{9, 2, 5}, {9, 0, 0}}));
    EXPECT_EQ(Record(9), std::make_pair(0u, 0u));

    // The program goes on: once the system answers again, the trace can be switched on.
    pub.StartThread();
    Tick(1, true);
    EXPECT_EQ(view->Model().m_channel[1], 9u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ChannelsTest, UnconfirmedChangeOfChannelNamesBothChannels) {
    PublishChannels();
    Start();
    pub.StopThread();
    view->ChannelChange().ConfirmTimeoutMs() = 50;

    Select(0, 2);
    view->OnChannelChange(0);
    Finish();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.text, "Channel 5 did not confirm its new sampling within 50 ms.");
    EXPECT_EQ(boxes[1].request.text,
              "Channel 12 did not confirm its new sampling within 50 ms.\n"
              "CH1 has been switched off.");
    EXPECT_FALSE(view->Form().m_checkChannel[0]->isChecked());
    EXPECT_EQ(view->Disp().m_traceCount, 0u);
    ExpectOffWithListOpen(0);
    EXPECT_TRUE(Active().empty());
}

TEST_F(ChannelsTest, UnconfirmedReturnToGroup5SwitchesTheTraceOff) {
    PublishChannels();
    Start();
    pub.StopThread();
    pub.ClearRequests();
    view->ChannelChange().ConfirmTimeoutMs() = 50;
    pub.SetChannelSampling(5, 4, 3);

    const auto report = ChannelReport(5);
    view->OnChannelInfo(AsPacket(report));
    Finish();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.caption, "Channel Setting Warning");
    EXPECT_EQ(boxes[1].request.text,
              "Channel 5 did not confirm its new sampling within 50 ms.\n"
              "CH1 has been switched off.");
    ExpectOffWithListOpen(0);
    EXPECT_TRUE(Active().empty());
    // Back to group 5 was asked first, then the former sampling.
    EXPECT_EQ(TakenRequests(), (std::vector<Request>{{5, 4, 5}, {5, 1, 2}}));
}

TEST_F(ChannelsTest, AChannelThatNeverConfirmsGivesTheTraceBackToTheChannelThatWorked) {
    PublishChannels();
    Start();
    ASSERT_EQ(view->Model().m_channel[0], 5u);
    pub.IgnoreRequestsFor(9);  // the system answers, but never moves channel 9
    view->ChannelChange().ConfirmTimeoutMs() = 100;

    SelectChannel(0, 9);
    view->OnChannelChange(0);
    Finish();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text,
              "Channel 9 did not confirm its new sampling within 100 ms.\n"
              "CH1 is back on channel 5.");
    EXPECT_EQ(view->Model().m_channel[0], 5u);
    EXPECT_TRUE(view->Form().m_checkChannel[0]->isChecked());
    EXPECT_EQ(view->Form().m_comboChannel[0]->currentData().toUInt(), 5u);
    EXPECT_EQ(view->Model().m_sampling[0].group, 5u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(view->Disp().m_traceCount, 1u);

    // From there the box works as before: off, and on again on channel 5, without a word.
    Tick(0, false);
    Tick(0, true);
    EXPECT_EQ(view->Model().m_channel[0], 5u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ChannelsTest, WithoutAFormerChannelAnotherCanBeChosenAfterTheFailure) {
    PublishChannels();
    Start();
    pub.IgnoreRequestsFor(9);
    view->ChannelChange().ConfirmTimeoutMs() = 100;

    SelectChannel(1, 9);
    Tick(1, true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text,
              "Channel 9 did not confirm its new sampling within 100 ms.\n"
              "CH2 has been switched off.");
    ExpectOffWithListOpen(1);

    // The list is open: another channel is chosen, and ticking the box shows it.
    SelectChannel(1, 12);
    view->OnChannelChange(1);
    Finish();
    Tick(1, true);
    EXPECT_EQ(view->Model().m_channel[1], 12u);
    EXPECT_EQ(Active(), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
