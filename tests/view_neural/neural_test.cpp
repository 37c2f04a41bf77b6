// The display filters in the running view: drawn and triggered on filtered samples, history raw,
// the picture untouched with every filter off, settings kept in QSettings.
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <cmath>
#include <numbers>
#include <random>

#include "display/plot_overlay.h"
#include "view/spike_overlay_window.h"
#include "view_capture/capture_fixture.h"

namespace vq::test {
namespace {

using vq::dsp::FilterKind;

std::int16_t TenHertz(std::size_t i, double amplitude) {
    return static_cast<std::int16_t>(std::lround(
        amplitude * std::sin(2.0 * std::numbers::pi * 10.0 * static_cast<double>(i) / 30000.0)));
}

class NeuralViewTest : public CaptureFixture {
  protected:
    void SetUp() override {
        {
            QSettings profile = AppProfile();
            profile.remove("Neural");
            profile.sync();
        }
        CaptureFixture::SetUp();
    }

    // One sweep of a 10 Hz sine with spikes on trace 0, from column 0 and a clean display.
    QImage DrawSweep() {
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
        view->Disp().RedrawAll(view->Disp().GetDC());
        FeedN(Sweep() - 1, [](std::size_t i) {
            const std::int16_t spike = i % 3000 == 1500 ? -1600 : 0;
            return std::make_pair(static_cast<std::int16_t>(TenHertz(i, 1200.0) + spike),
                                  std::int16_t{0});
        });
        return view->Disp().Snapshot();
    }

    QAction* FilterAction(std::uint32_t t, FilterKind kind) {
        auto* menu = Frame().menuBar()->findChild<QMenu*>("displayFilterMenu");
        if (menu == nullptr) {
            return nullptr;
        }
        for (QAction* a : menu->findChildren<QAction*>()) {
            if (a->property("vqFilterTrace").isValid() &&
                a->property("vqFilterTrace").toUInt() == t &&
                a->property("vqFilterKind").toInt() == static_cast<int>(kind)) {
                return a;
            }
        }
        return nullptr;
    }
};

// With every filter off the picture is the one the capture always drew, also after a filter was
// on and switched off again; with the spike band on it differs.
TEST_F(NeuralViewTest, AllOffLeavesThePicturePixelForPixel) {
    const QImage plain = DrawSweep();
    QAction* spike = FilterAction(0, FilterKind::SpikeBand);
    QAction* none = FilterAction(0, FilterKind::None);
    ASSERT_NE(spike, nullptr);
    ASSERT_NE(none, nullptr);
    spike->trigger();
    const QImage filtered = DrawSweep();
    EXPECT_NE(filtered, plain);
    none->trigger();
    EXPECT_EQ(DrawSweep(), plain);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Average);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Normal);
    EXPECT_EQ(DrawSweep(), plain);
}

// Average: triggered sweeps of a pulse in noise are averaged, the display draws the average,
// the count goes up by one per sweep and starts again when the time base changes.
TEST_F(NeuralViewTest, AverageDrawsTheMeanOfTheTriggeredSweeps) {
    view->Form().m_editTimeBase->setText("10");  // 100 ms sweeps of 3000 samples
    emit view->Form().m_editTimeBase->KillFocus();
    ASSERT_EQ(Sweep(), 3000u);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Average);
    view->Neural().SetAveraging(16, vq::dsp::AverageMode::LastN);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 40.0);
    // A pulse of 1000 raw for 10 ms every 4000 samples; the trigger (200 raw, RISE) fires on
    // its edge, a sweep later it is armed again.
    auto feed = [&](std::size_t sweeps) {
        FeedN(4000 * sweeps, [&](std::size_t i) {
            const double pulse = i % 4000 >= 1000 && i % 4000 < 1300 ? 1000.0 : 0.0;
            return std::make_pair(static_cast<std::int16_t>(std::lround(pulse + noise(rng))),
                                  std::int16_t{0});
        });
    };
    feed(6);
    EXPECT_EQ(view->Neural().Acquisition().Count(), 6u);  // one sweep per pulse
    EXPECT_EQ(Frame().StatusText(), "avg 6/16");
    feed(20);
    EXPECT_EQ(view->Neural().Acquisition().Count(), 16u);
    EXPECT_EQ(Frame().StatusText(), "avg 16/16");
    // The drawn points are the averaged ones: the flat part after the pulse is quiet.
    const auto* p = view->Neural().Acquisition().AveragePoint(0, 400);
    ASSERT_NE(p, nullptr);
    EXPECT_LT(p->max - p->min, 60);  // single sweeps spread about 4 x 40 per 5-sample column

    view->Form().m_editTimeBase->setText("5");
    emit view->Form().m_editTimeBase->KillFocus();
    feed(3);
    EXPECT_LE(view->Neural().Acquisition().Count(), 3u);
}

// The spike band removes the 10 Hz wave from what is drawn and tested; the history stays raw.
TEST_F(NeuralViewTest, FilterAppliesToDrawingAndTriggerButNotToTheHistory) {
    view->Neural().SetDisplayFilter(0, FilterKind::SpikeBand);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);  // 50 uV = 200 raw, RISE
    const std::size_t before = view->Model().m_history[0].size();
    FeedN(30000,
          [](std::size_t i) { return std::make_pair(TenHertz(i, 2000.0), std::int16_t{0}); });
    EXPECT_FALSE(view->Model().m_triggered);  // the raw wave crosses 200 ten times a second
    EXPECT_EQ(view->Disp().m_x, 0u);
    ASSERT_EQ(view->Model().m_history[0].size(), before + 30000);
    EXPECT_EQ(view->Model().m_history[0][before + 750], TenHertz(750, 2000.0));  // the crest, raw
    EXPECT_LT(std::abs(view->Model().m_lastSample[0]), 5);

    view->Neural().SetDisplayFilter(0, FilterKind::None);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    FeedN(3000, [](std::size_t i) { return std::make_pair(TenHertz(i, 2000.0), std::int16_t{0}); });
    EXPECT_TRUE(view->Model().m_triggered);
}

// Browsing after Pause shows a filtered trace filtered (rebuilt from the raw history), and an
// unfiltered one raw, as they were drawn live.
TEST_F(NeuralViewTest, BrowsingAfterPauseShowsTheFilteredTrace) {
    PutChannel(1, 2, 1);
    view->Neural().SetDisplayFilter(0, FilterKind::SpikeBand);
    FeedN(3 * Sweep(),
          [](std::size_t i) { return std::make_pair(TenHertz(i, 2000.0), TenHertz(i, 2000.0)); });
    Frame().Command(res::ID_CMD_PAUSE)->trigger();
    ASSERT_TRUE(view->Disp().m_paused);
    view->OnPlayCommand(vq::res::IDC_BUTTON_LEFT);
    ASSERT_TRUE(messages.empty());
    std::int32_t filteredSpan = 0;
    std::int32_t rawSpan = 0;
    for (std::size_t x = 0; x < view->Disp().m_width; ++x) {
        filteredSpan = std::max(filteredSpan, std::abs(view->Disp().m_points[0][x].min));
        filteredSpan = std::max(filteredSpan, std::abs(view->Disp().m_points[0][x].max));
        rawSpan = std::max(rawSpan, std::abs(view->Disp().m_points[1][x].max));
    }
    EXPECT_LT(filteredSpan, 10);
    EXPECT_GT(rawSpan, 1900);
}

// A trigger with a pre-trigger part: the part taken from the history is drawn filtered too.
TEST_F(NeuralViewTest, PreTriggerPartOfAFilteredTraceIsFiltered) {
    view->Form().m_editTimeBase->setText("10");  // 5 samples per column
    emit view->Form().m_editTimeBase->KillFocus();
    view->Neural().SetDisplayFilter(0, FilterKind::SpikeBand);
    view->Form().m_editTriggerDelay->setText("-10");  // 300 samples before the trigger: 60 columns
    emit view->Form().m_editTriggerDelay->KillFocus();
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    // A crest of the 10 Hz wave (2000 raw) at 750 carries a sharp pulse that the filtered
    // trace crosses the level with; raw, the 300 samples before it sit near 2000.
    FeedN(761, [](std::size_t i) {
        const std::int16_t pulse = i >= 750 ? 1500 : 0;
        return std::make_pair(static_cast<std::int16_t>(TenHertz(i, 2000.0) + pulse),
                              std::int16_t{0});
    });
    ASSERT_TRUE(view->Model().m_triggered);
    // The trigger column 60 (the 300 samples up to the trigger fill columns 0 to 59), then the
    // two points of the ten samples after it.
    ASSERT_EQ(view->Disp().m_x, 62u);
    for (std::size_t x = 0; x < 59; ++x) {  // column 59 reaches the pulse
        EXPECT_LT(std::abs(view->Disp().m_points[0][x].min), 100) << x;
        EXPECT_LT(std::abs(view->Disp().m_points[0][x].max), 100) << x;
    }
}

// A scrolling picture has no sweeps: every point would count as a sweep end, so neither the
// average nor the persistence takes them.
TEST_F(NeuralViewTest, ScrollModeAveragesAndKeepsNothing) {
    view->Form().m_editTimeBase->setText("1");
    emit view->Form().m_editTimeBase->KillFocus();
    Frame().Command(res::ID_CMD_SCROLL)->trigger();
    ASSERT_TRUE(view->Disp().m_scrolling);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Average);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
    FeedConstant(3 * Sweep(), 300);
    EXPECT_EQ(view->Neural().Acquisition().Count(), 0u);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Persistence);
    FeedConstant(3 * Sweep(), 300);
    EXPECT_EQ(view->Neural().Persistence(0).Sweeps(), 0u);
}

TEST_F(NeuralViewTest, SettingsLiveInQSettings) {
    view->Neural().SetDisplayFilter(1, FilterKind::MainsNotch);
    view->Neural().SetMainsFrequency(60);
    {
        QSettings profile = AppProfile();
        EXPECT_EQ(profile.value("Neural/FilterCh2").toInt(),
                  static_cast<int>(FilterKind::MainsNotch));
        EXPECT_EQ(profile.value("Neural/FilterCh1").toInt(), static_cast<int>(FilterKind::None));
        EXPECT_EQ(profile.value("Neural/MainsHz").toInt(), 60);
    }
    DestroyFrame();
    frame = new CMainFrame();
    InitialUpdate();
    EXPECT_EQ(View().Neural().DisplayFilter(1).kind, FilterKind::MainsNotch);
    EXPECT_EQ(View().Neural().DisplayFilter(1).mainsHz, 60);
    EXPECT_EQ(View().Neural().DisplayFilter(0).kind, FilterKind::None);
    EXPECT_EQ(View().Neural().MainsFrequency(), 60);
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Spike trigger and overlay on a simulated unit: 0.4 ms negative spikes of 600 raw (about -20
// sigma after the filter) every 3000 samples in noise. Every spike after the noise estimate settled
// triggers one sweep (counted by the average), and the overlay holds each of them around its
// crossing.
TEST_F(NeuralViewTest, SpikeTriggerFiresOnEverySpikeAndTheOverlayCollectsThem) {
    view->Form().m_editTimeBase->setText("1");  // 10 ms sweeps
    emit view->Form().m_editTimeBase->KillFocus();
    view->Neural().SetDisplayFilter(0, FilterKind::SpikeBand);
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Average);
    view->Neural().SetAveraging(1024, vq::dsp::AverageMode::LastN);
    view->Neural().SetSpikeFactor(-5.0);
    view->Neural().SetSpikeTrigger(true);
    view->Neural().SetSpikeOverlay(true);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    ASSERT_NE(view->Neural().OverlayWindow(), nullptr);
    std::mt19937 rng(12);
    std::normal_distribution<double> noise(0.0, 30.0);
    constexpr std::size_t kPackets = 60000;
    std::size_t spikes = 0;
    FeedN(kPackets, [&](std::size_t i) {
        const std::size_t phase = i % 3000;
        double v = 2000.0 + noise(rng);  // an offset the filter takes away
        if (i >= 6000 && phase < 12) {
            // Monophasic: a biphasic shape's filtered after-swing may cross again after the
            // 1 ms dead time, which would be a second (true) crossing.
            v -= 600.0 * std::sin(std::numbers::pi * static_cast<double>(phase) / 12.0);
            spikes += phase == 0 ? 1 : 0;
        }
        return std::make_pair(static_cast<std::int16_t>(std::lround(v)), std::int16_t{0});
    });
    ASSERT_EQ(spikes, 18u);
    EXPECT_EQ(view->Neural().Acquisition().Count(), spikes);
    const vq::dsp::CSpikeOverlay& overlay = view->Neural().NeuralTap().Overlay();
    EXPECT_EQ(overlay.TotalCrossings(), spikes);
    ASSERT_EQ(overlay.Count(), spikes);
    EXPECT_LE(overlay.Waveform(0)[vq::dsp::CSpikeOverlay::kPreSamples],
              view->Neural().NeuralTap().Detector().Threshold());
    // The overlay window shows them: waveform pixels where the crossings are.
    const QImage picture = view->Neural().OverlayWindow()->Render(QSize(320, 260));
    int lit = 0;
    for (int y = 30; y < 230; ++y) {
        for (int x = 30; x < 290; ++x) {
            lit += qGreen(picture.pixel(x, y)) > 80 && qRed(picture.pixel(x, y)) < 80 ? 1 : 0;
        }
    }
    EXPECT_GT(lit, 200);

    view->Neural().SetSpikeTrigger(false);
    view->Neural().SetSpikeOverlay(false);
    EXPECT_FALSE(view->Neural().OverlayWindow()->isVisible());
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Persistence on a known train: sweep s holds the constant 100 (s + 1). Each level's row in the
// image shows the fade of its age, and the next sweep draws them under its live trace.
TEST_F(NeuralViewTest, PersistenceShowsTheLastSweepsFadingByAge) {
    view->Form().m_editTimeBase->setText("10");  // sweeps of 3000 samples, 5 per column
    emit view->Form().m_editTimeBase->KillFocus();
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Persistence);
    view->Neural().SetPersistenceDepth(4);
    view->Disp().ResetPoints();
    view->Model().m_samplesLeft = view->Model().m_samplesPerPoint;
    constexpr int kSweeps = 6;
    for (int s = 0; s < kSweeps; ++s) {
        FeedConstant(Sweep(), static_cast<std::int16_t>(100 * (s + 1)));
    }
    const vq::dsp::CPersistenceImage& image = view->Neural().Persistence(0);
    ASSERT_EQ(image.Sweeps(), static_cast<std::uint64_t>(kSweeps));
    ASSERT_EQ(image.Width(), 600u);
    // The display's row of a level: 500 rows for 10 divisions of 400 raw.
    const std::int32_t baseline = view->Disp().m_baseline[0];
    auto row = [baseline](int level) {
        return static_cast<std::uint32_t>(baseline - 500 * level / 4000);
    };
    for (int s = 0; s < kSweeps; ++s) {
        const auto age = static_cast<std::uint32_t>(kSweeps - 1 - s);
        EXPECT_EQ(image.At(300, row(100 * (s + 1))), image.Level(age)) << "sweep " << s;
    }
    EXPECT_EQ(image.Level(4), 0);
    EXPECT_GT(image.Level(3), 0);

    // 80 columns of the next sweep, at 700: the rows of the last sweeps show dimmed below it.
    FeedConstant(400, 700);
    const QRgb live = TraceColor(0);
    auto dimmed = [&](std::uint32_t age) {
        const std::uint32_t level = image.Level(age);
        return qRgb(static_cast<int>(qRed(live) * level / 65535u),
                    static_cast<int>(qGreen(live) * level / 65535u),
                    static_cast<int>(qBlue(live) * level / 65535u));
    };
    EXPECT_EQ(Pixel(40, static_cast<int>(row(700))), live);
    EXPECT_EQ(Pixel(40, static_cast<int>(row(600))), dimmed(0));
    EXPECT_EQ(Pixel(40, static_cast<int>(row(500))), dimmed(1));
    EXPECT_EQ(Pixel(40, static_cast<int>(row(300))), dimmed(3));
    EXPECT_EQ(Pixel(40, static_cast<int>(row(200))), qRgb(0, 0, 0));  // gone: background
}

}  // namespace
}  // namespace vq::test

namespace vq::test {
namespace {

// Single shots on the spike trigger, each armed by Play (which starts the noise estimate afresh:
// it counts after 3000 samples). Biphasic spikes in noise, whose filtered after-swing crosses the
// threshold again about 50 samples after the onset; one spike is placed so that the noise level is
// found between its onset and its tail. Every shot starts at an onset, never at that tail.
TEST_F(NeuralViewTest, EverySpikeTriggeredShotStartsAtASpike) {
    view->Form().m_editTimeBase->setText("1");  // 10 ms sweeps
    emit view->Form().m_editTimeBase->KillFocus();
    view->Neural().SetDisplayFilter(0, FilterKind::SpikeBand);
    view->Neural().SetSpikeFactor(-5.0);
    view->Neural().SetSpikeTrigger(true);
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    view->Model().SetSingleShot(vq::capture::SingleShot::On);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::int64_t n = 0;  // packets published
    // The history's index 0 is packet -size now, packet n after each Play.
    std::int64_t base = -static_cast<std::int64_t>(view->Model().m_history[0].size());
    std::vector<std::int64_t> onsets;
    const auto arm = [&](std::int64_t armed) {
        onsets.push_back(armed + 2990);  // the noise level is found during this one
        onsets.push_back(armed + 6000 + static_cast<std::int64_t>(rng() % 1000));
    };
    arm(0);
    const auto spike = [](std::int64_t p) {
        if (p >= 0 && p < 12) {
            return -600.0 * std::sin(std::numbers::pi * static_cast<double>(p) / 12.0);
        }
        if (p >= 12 && p < 72) {
            return 250.0 * std::sin(std::numbers::pi * static_cast<double>(p - 12) / 60.0);
        }
        return 0.0;
    };
    std::vector<std::int64_t> starts;
    while (starts.size() < 4 && n < 100000) {
        for (int i = 0; i < 100; ++i, ++n) {
            double v = 2000.0 + noise(rng);
            for (const std::int64_t o : onsets) {
                v += spike(n - o);
            }
            pub.PublishGroupPacket(5, {static_cast<std::int16_t>(std::lround(v)), 0});
        }
        Deliver();
        if (!view->Disp().m_paused) {
            continue;
        }
        starts.push_back(base + view->Model().m_viewStart);
        Frame().ToolBar()->CheckButton(vq::res::ID_CMD_PLAY, true);
        view->OnCmdMsg(vq::res::ID_CMD_PLAY);
        base = n;
        arm(n);
    }
    ASSERT_EQ(starts.size(), 4u);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // The second spike of each arming, a filter's delay after its onset.
        const std::int64_t onset = onsets[2 * i + 1];
        EXPECT_GE(starts[i], onset) << "shot " << i;
        EXPECT_LE(starts[i], onset + 3) << "shot " << i;
    }
}

// The spike trigger says on the status bar why it cannot fire yet, step by step as each reason
// goes away, and its marker shows the threshold instead of the level once there is one.
TEST_F(NeuralViewTest, TheSpikeTriggerSaysWhyItCannotFireAndMarksItsThreshold) {
    view->Form().m_editTimeBase->setText("1");
    emit view->Form().m_editTimeBase->KillFocus();
    vq::view::CNeuralViews& n = view->Neural();
    EXPECT_TRUE(n.SpikeTriggerStatus().isEmpty());
    Frame().SetStatusText("Ready");
    n.SetSpikeTrigger(true);
    EXPECT_EQ(Frame().StatusText(),
              "Spike trigger: the trigger is OFF; it fires in AUTO and NORMAL");
    view->Model().SetTriggerMode(vq::capture::TriggerMode::Normal);
    n.ShowSpikeTriggerStatus();
    EXPECT_EQ(Frame().StatusText(),
              "Spike trigger: CH1 has no display filter; choose one under View > Display filter "
              "to find spikes in their band");
    n.SetDisplayFilter(0, FilterKind::SpikeBand);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 30.0);
    const auto noisy = [&](std::size_t) {
        return std::make_pair(static_cast<std::int16_t>(std::lround(noise(rng))), std::int16_t{0});
    };
    FeedN(1500, noisy);
    n.ShowSpikeTriggerStatus();
    EXPECT_EQ(Frame().StatusText(), "Spike trigger: finding the noise level of CH1 (50 of 100 ms)");
    // The status bar follows by itself.
    FeedN(1600, noisy);
    for (int i = 0; i < 200 && Frame().StatusText().contains("finding"); ++i) {
        QTest::qWait(10);
    }
    EXPECT_EQ(Frame().StatusText(), "Spike trigger: on CH1 at -4.5 sigma of its noise");

    // The marker: the threshold's row, below the zero line, not the level's row above it.
    const COscilloscopeDisp& d = view->Disp();
    const double threshold = n.NeuralTap().Detector().Threshold();
    ASSERT_LT(threshold, 0);
    const int row =
        d.m_baseline[0] -
        static_cast<int>(std::lround(threshold * d.m_traceHeight[0] /
                                     (static_cast<double>(d.m_vDivs) * d.m_rawPerDiv[0])));
    view->Neural().DrawTriggerMarker(0, 5000);  // half a division up
    const QRgb color = TraceColor(0);
    EXPECT_TRUE(Pixel(1, row) == color || Pixel(1, row + 1) == color || Pixel(1, row - 1) == color)
        << row;
    const int levelRow = d.m_baseline[0] - d.m_traceHeight[0] / (2 * static_cast<int>(d.m_vDivs));
    EXPECT_NE(Pixel(1, levelRow), color);

    // The labels: the filter beside the trace's scale, the spike threshold as the trigger's.
    view->Options().SetPlotLabelsShown(true);
    view->Options().UpdatePlotLabels();
    const vq::display::PlotLabels& labels = view->Options().PlotOverlay()->Labels();
    ASSERT_FALSE(labels.traces.empty());
    EXPECT_TRUE(labels.traces[0].text.ends_with(", spike band 300-6000 Hz, order 2"))
        << labels.traces[0].text;
    EXPECT_EQ(labels.trigger, "T spike -4.5 sigma");
    EXPECT_NEAR(static_cast<double>(labels.triggerRow), row, 1.0);

    n.SetSpikeTrigger(false);
    EXPECT_TRUE(n.SpikeTriggerStatus().isEmpty());
    view->Options().UpdatePlotLabels();
    EXPECT_NE(view->Options().PlotOverlay()->Labels().trigger, "T spike -4.5 sigma");
    view->Options().SetPlotLabelsShown(false);
}

// At a width the sweep's points do not divide (1 ms/DIV, 300 points on 1210 columns, steps of 4
// and 5), persistence marks and the average's points sit in the columns the sweep drew them in.
TEST_F(NeuralViewTest, PersistenceAndAverageFollowTheSweepsUnevenSteps) {
    view->Options().ApplyDisplaySize(QSize(1210, 500));
    view->Form().m_editTimeBase->setText("1");
    emit view->Form().m_editTimeBase->KillFocus();
    ASSERT_EQ(view->Disp().m_width, 1210u);
    const vq::capture::SweepGeometry g = view->Model().m_engine.Geometry();
    ASSERT_EQ(g.Points(), 300u);
    ASSERT_EQ(g.EvenStep(), 0u);
    // A sawtooth of 200 A/D units a sample: each point a row of its own.
    const auto saw = [](std::size_t i) {
        return std::make_pair(static_cast<std::int16_t>(200 * static_cast<int>(i % 300 % 8) - 800),
                              std::int16_t{0});
    };
    const COscilloscopeDisp& d = view->Disp();
    const auto row = [&](int v) {
        return static_cast<std::uint32_t>(
            d.m_baseline[0] - static_cast<std::int64_t>(d.m_height) * v /
                                  (static_cast<std::int64_t>(d.m_vDivs) * d.m_rawPerDiv[0]));
    };
    for (const auto mode :
         {vq::view::AcquisitionMode::Persistence, vq::view::AcquisitionMode::Average}) {
        view->Neural().SetAcquisitionMode(mode);
        view->Disp().ResetPoints();
        view->Model().m_samplesLeft = g.PointSamples(0);
        FeedN(3 * Sweep(), saw);
        for (std::uint32_t k = 0; k < g.Points(); ++k) {
            const int v = saw(k).first;
            if (mode == vq::view::AcquisitionMode::Persistence) {
                EXPECT_GT(view->Neural().Persistence(0).At(g.Column(k), row(v)), 0u) << k;
            } else {
                const vq::capture::DisplayPoint* p =
                    view->Neural().Acquisition().AveragePoint(0, g.Column(k));
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(p->max, v) << k;
            }
        }
    }
    view->Neural().SetAcquisitionMode(vq::view::AcquisitionMode::Normal);
}

}  // namespace
}  // namespace vq::test
