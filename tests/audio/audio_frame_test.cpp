// View > "Audio monitor" in the frame, the panel's settings, and capture's tap.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>

#include <vector>

#include "audio/audio_monitor.h"
#include "audio/audio_panel.h"
#include "audio/sample_ring.h"
#include "test_sink.h"
#include "view_capture/capture_fixture.h"

using namespace vq::res;
using vq::test::AppProfile;

namespace {

// Drives the audio command, its panel and the capture tap through the real frame, with test sinks
// in place of a sound device. The command starts the monitor and hands its ring to capture, which
// pushes the chosen trace's samples into it; stopping takes the ring away again. Panel choices go
// to the monitor and the profile together, so a later start finds them. The sink factory must be
// set before the command is first triggered.
class AudioFrameTest : public vq::test::CaptureFixture {
  protected:
    void SetUp() override {
        {
            // Cleared before the base SetUp, so settings left by another test cannot reach the
            // frame; the inner scope closes this profile object first.
            QSettings profile = AppProfile();
            profile.remove("Audio");
            profile.sync();
        }
        CaptureFixture::SetUp();
    }
    QAction* Command() { return Frame().Command(ID_VIEW_AUDIO_MONITOR); }
};

std::vector<std::int16_t> Drain(vq::audio::CSampleRing& ring) {
    // A buffer of the full capacity takes the whole backlog in one read and is then cut to the
    // count read. The ring is left empty for the next step.
    std::vector<std::int16_t> out(ring.Capacity());
    out.resize(ring.Read(out.data(), out.size()));
    return out;
}

TEST_F(AudioFrameTest, NoDeviceSaysSoOnceAndStaysOff) {
    Frame().SetAudioSinkFactory(vq::test::NoDeviceFactory());
    Command()->trigger();
    // The second attempt fails as well but must not show a second box.
    Command()->trigger();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, "No audio output device was found. Audio monitoring stays off.");
    EXPECT_EQ(messages[0].caption, "Oscilloscope");
    EXPECT_FALSE(Command()->isChecked());
    EXPECT_EQ(Frame().StatusText(), "No audio output device: audio monitoring is off");
    EXPECT_EQ(view->Neural().AudioRing(), nullptr);
    EXPECT_EQ(Frame().AudioPanel(), nullptr);
    // Capture goes on as before, and nothing was written to the profile.
    const std::size_t before = view->Model().m_history[0].size();
    FeedConstant(100, 5);
    EXPECT_EQ(view->Model().m_history[0].size(), before + 100);
    EXPECT_FALSE(AppProfile().childGroups().contains("Audio"));
}

TEST_F(AudioFrameTest, CommandPlaysTheChosenTraceAndKeepsTheSettings) {
    // Shared with the sink, so the counts can still be read after the frame has been destroyed.
    auto record = std::make_shared<vq::test::TestSinkRecord>();
    Frame().SetAudioSinkFactory(vq::test::TestSinkFactory(record, 48000));
    PutChannel(1, 2, 1);
    ASSERT_NE(Frame().AudioToolBar(), nullptr);
    EXPECT_EQ(Frame().AudioToolBar()->actions(), QList<QAction*>{Command()});
    EXPECT_TRUE(Command()->isCheckable());

    Command()->trigger();
    vq::audio::CAudioMonitor* monitor = Frame().AudioMonitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->Running());
    EXPECT_TRUE(Command()->isChecked());
    // Capture writes into the very ring the monitor plays from; no copy lies between them.
    EXPECT_EQ(view->Neural().AudioRing(), monitor->ProducerRing());
    EXPECT_EQ(view->Neural().AudioTrace(), 0U);
    vq::audio::CAudioPanel* panel = Frame().AudioPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->Status(), "test sink: 48000 Hz, resampled from 30000 Hz");
    // Gain is 10^(dB/20): +20 dB gives 10, and the -6 dB set below gives about 0.501.
    EXPECT_NEAR(monitor->Gain(), 10.0F, 1e-3F);  // +20 dB by default

    panel->TraceButton(1)->click();
    EXPECT_EQ(view->Neural().AudioTrace(), 1U);
    panel->VolumeSlider()->setValue(-6);
    EXPECT_NEAR(monitor->Gain(), 0.501F, 1e-3F);
    panel->MuteBox()->click();
    EXPECT_EQ(monitor->Gain(), 0.0F);
    {
        // A separate settings object shows what was really stored. Muting sets the gain to 0 but
        // leaves the saved volume at -6.
        QSettings profile = AppProfile();
        EXPECT_EQ(profile.value("Audio/Trace").toInt(), 1);
        EXPECT_EQ(profile.value("Audio/VolumeDb").toInt(), -6);
        EXPECT_TRUE(profile.value("Audio/Muted").toBool());
    }

    Command()->trigger();
    // The monitor object stays alive after a stop, and the same pointer is used for the next
    // start.
    EXPECT_FALSE(monitor->Running());
    EXPECT_FALSE(Command()->isChecked());
    EXPECT_EQ(view->Neural().AudioRing(), nullptr);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(messages.empty());

    // The next start takes the saved choice.
    Command()->trigger();
    EXPECT_TRUE(monitor->Running());
    EXPECT_EQ(view->Neural().AudioTrace(), 1U);
    EXPECT_EQ(monitor->Gain(), 0.0F);
    // Closing the frame stops it.
    DestroyFrame();
    // One stop came from the command and one from closing the frame.
    EXPECT_EQ(record->stops.load(), 2);
}

TEST_F(AudioFrameTest, CaptureTapPushesTheChosenTracesLiveSample) {
    vq::audio::CSampleRing ring(12);
    PutChannel(1, 2, 1);
    view->Neural().SetAudioTap(&ring, 1);
    FeedN(100, [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(i), static_cast<std::int16_t>(1000 + i));
    });
    std::vector<std::int16_t> got = Drain(ring);
    ASSERT_EQ(got.size(), 100U);
    // Trace 0 carries 0 to 99 and trace 1 carries 1000 to 1099, so the values show which trace was
    // tapped.
    EXPECT_EQ(got.front(), 1000);
    EXPECT_EQ(got.back(), 1099);

    view->Neural().SetAudioTap(&ring, 0);
    // The two traces get different constants, so a tap still on trace 1 would deliver 9 instead of
    // -7.
    FeedConstant(10, -7, 9);
    EXPECT_EQ(Drain(ring), std::vector<std::int16_t>(10, -7));

    // Paused: nothing is captured, nothing is heard.
    view->Disp().m_paused = true;
    FeedConstant(50, 5, 6);
    EXPECT_EQ(ring.Backlog(), 0U);
    view->Disp().m_paused = false;

    // A trace without a channel plays nothing (silence after a fade), rather than zeros.
    RemoveChannel(1);
    view->Neural().SetAudioTap(&ring, 1);
    FeedConstant(50, 5, 6);
    EXPECT_EQ(ring.Backlog(), 0U);

    view->Neural().SetAudioTap(nullptr, 0);
    FeedConstant(50, 5, 6);
    EXPECT_EQ(ring.Backlog(), 0U);

    view->Neural().SetAudioTap(&ring, 7);  // no such trace: the first
    EXPECT_EQ(view->Neural().AudioTrace(), 0U);
    // The ring is local to this test and the view outlives it, so the tap must be removed before
    // the ring goes.
    view->Neural().SetAudioTap(nullptr, 0);
}

}  // namespace
