// Throughput of the view's packet handler with both traces on, in packets per second and as a
// multiple of real time (30000 packets per second). The packets are prepared GroupPackets of
// group 5 handed to OnGroupData directly; the histories start full (9000000 samples), so every
// packet also drops the oldest sample, as in long runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/sample_ring.h"
#include "link/link.h"
#include "link/packets.h"
#include "remote/arrival_clock.h"
#include "view/oscilloscope_view.h"
#include "view/publisher_fixture.h"

namespace {

constexpr double kRealTimePacketsPerSecond = 30000.0;
constexpr std::size_t kPreparedPackets = 6000;  // a multiple of the square wave's period

// A 30 kS/s square wave of 50 Hz (600 samples) between -400 and +400 raw on both channels:
// it crosses the default trigger level (200 raw at 100 uV/DIV) once per period.
std::vector<std::uint32_t> PreparePackets() {
    constexpr std::uint32_t kWords = 2 + 1;  // header + two 16-bit samples
    std::vector<std::uint32_t> words(kPreparedPackets * kWords, 0);
    for (std::size_t i = 0; i < kPreparedPackets; ++i) {
        vq::link::PacketHeader h{static_cast<std::uint32_t>(i), 0, 5, 1};
        std::memcpy(&words[i * kWords], &h, sizeof h);
        const std::int16_t s = (i % 600) < 300 ? 400 : -400;
        const std::int16_t samples[2] = {s, static_cast<std::int16_t>(-s)};
        std::memcpy(&words[i * kWords + 2], samples, sizeof samples);
    }
    return words;
}

struct Setting {
    std::uint32_t msPerDiv;
    bool scrolling;
    bool autoTrigger;
    bool draw = true;    // false: the display has no colour table and draws nothing
    bool audio = false;  // the audio monitor listens to trace 0
    vq::dsp::FilterKind filter = vq::dsp::FilterKind::None;  // the display filter of both traces
    bool remote = false;  // the remote interface's arrival clock sees every packet after the view
};

class CBenchView {
  public:
    CBenchView() {
        m_publisher.Open();
        m_publisher.AddChannels(4);
        m_publisher.StartThread();
        m_view = std::make_unique<COscilloscopeView>();
        m_view->resize(vq::view::CScopeForm::FormSize());
        m_view->OnInitialUpdate();
        while (m_view->ChannelChange().Pending()) {  // the publisher's thread confirms channel 1
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        m_publisher.SetGroupList(5, {1, 2});
        for (std::uint32_t t = 0; t < 2; ++t) {
            m_view->Model().m_channel[t] = t + 1;
            m_view->Model().m_sampling[t] = vq::capture::TraceSampling{2, 5, t};
            m_view->Model().SetTraceOn(t, true);
        }
        m_view->Disp().m_activeTraces = {0, 1};
        m_view->Disp().m_traceCount = 2;
        m_view->Model().FillRangeCombo(1);
        m_view->Model().FillRangeCombo(0);
        m_view->Model().UpdateTraceLayout();
        m_colorTable = m_view->Disp().m_pColorTable;
    }
    ~CBenchView() {
        m_view.reset();
        m_publisher.Close();
    }

    COscilloscopeView& View() { return *m_view; }

    void Apply(const Setting& s) {
        COscilloscopeView& v = *m_view;
        v.Form().m_editTimeBase->setText(QString::number(s.msPerDiv));
        emit v.Form().m_editTimeBase->KillFocus();
        v.Disp().m_scrolling = s.scrolling;
        v.Disp().SetColorTable(s.draw ? m_colorTable : nullptr);
        v.Neural().SetDisplayFilter(0, s.filter);
        v.Neural().SetDisplayFilter(1, s.filter);
        if (s.autoTrigger) {
            v.Model().SetTriggerMode(vq::capture::TriggerMode::Auto);
        } else {
            v.Model().SetTriggerMode(vq::capture::TriggerMode::Off);
        }
        // Nobody reads this ring: the producer's cost does not depend on a consumer.
        v.Neural().SetAudioTap(s.audio ? &m_audioRing : nullptr, 0);
        v.Disp().ResetPoints();
        v.Model().m_samplesLeft = v.Model().m_samplesPerPoint;
        for (auto& history : v.Model().m_history) {
            history.assign(COscilloscopeView::kHistoryCapacity, 0);
        }
    }

  private:
    vq::test::CPublisherFixture m_publisher;
    std::unique_ptr<COscilloscopeView> m_view;
    const std::uint32_t* m_colorTable = nullptr;
    vq::audio::CSampleRing m_audioRing;
};

CBenchView* g_view = nullptr;

void BM_OnGroupData(benchmark::State& state, Setting setting) {
    static const std::vector<std::uint32_t> words = PreparePackets();
    g_view->Apply(setting);
    COscilloscopeView& view = g_view->View();
    // Warm-up: a few sweeps, so that caches and the allocator are in their steady state.
    for (std::size_t k = 0; k < 10 * kPreparedPackets; ++k) {
        view.OnGroupData(
            reinterpret_cast<const vq::link::PacketHeader*>(&words[(k % kPreparedPackets) * 3]));
    }
    // As the pump's reader hands a packet to the view, then to the interface's handler.
    std::unique_ptr<vq::remote::CArrivalClock> clock;
    vq::link::IPacketHandler* after = nullptr;
    if (setting.remote) {
        clock = std::make_unique<vq::remote::CArrivalClock>(view, nullptr);
        after = clock.get();
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto* packet = reinterpret_cast<const vq::link::PacketHeader*>(&words[i * 3]);
        view.OnGroupData(packet);
        if (after != nullptr) {
            vq::link::DispatchPacket(*after, packet);
        }
        if (++i == kPreparedPackets) {
            i = 0;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / kRealTimePacketsPerSecond,
                           benchmark::Counter::kIsRate);
    state.counters["spp"] = view.Model().m_samplesPerPoint;
    state.counters["step"] = view.Disp().m_step;
    state.counters["width"] = view.Disp().m_width;
}

}  // namespace

BENCHMARK_CAPTURE(BM_OnGroupData, sweep_200ms_off, Setting{200, false, false});
BENCHMARK_CAPTURE(BM_OnGroupData, sweep_200ms_auto, Setting{200, false, true});
BENCHMARK_CAPTURE(BM_OnGroupData, sweep_1ms_off, Setting{1, false, false});
BENCHMARK_CAPTURE(BM_OnGroupData, sweep_1ms_auto, Setting{1, false, true});
BENCHMARK_CAPTURE(BM_OnGroupData, scroll_1ms_off, Setting{1, true, false});
BENCHMARK_CAPTURE(BM_OnGroupData, scroll_1ms_auto, Setting{1, true, true});
// The capture alone, the display's drawing left out: what the view itself costs per packet.
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_1ms_auto, Setting{1, false, true, false});
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_scroll_1ms_auto, Setting{1, true, true, false});
// Both traces filtered, next to the unfiltered cases above: what the display filters add.
BENCHMARK_CAPTURE(BM_OnGroupData, scroll_1ms_auto_spike,
                  Setting{1, true, true, true, false, vq::dsp::FilterKind::SpikeBand});
BENCHMARK_CAPTURE(BM_OnGroupData, scroll_1ms_auto_notch,
                  Setting{1, true, true, true, false, vq::dsp::FilterKind::MainsNotch});
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_scroll_1ms_auto_spike,
                  Setting{1, true, true, false, false, vq::dsp::FilterKind::SpikeBand});
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_scroll_1ms_auto_field,
                  Setting{1, true, true, false, false, vq::dsp::FilterKind::FieldPotential});
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_scroll_1ms_auto_notch,
                  Setting{1, true, true, false, false, vq::dsp::FilterKind::MainsNotch});
// The remote interface on (samples and subscriptions): its arrival clock after the view.
BENCHMARK_CAPTURE(BM_OnGroupData, nodraw_scroll_1ms_auto_remote,
                  Setting{1, true, true, false, false, vq::dsp::FilterKind::None, true});
BENCHMARK_CAPTURE(BM_OnGroupData, sweep_200ms_auto_remote,
                  Setting{200, false, true, true, false, vq::dsp::FilterKind::None, true});
// The audio monitor on: one more push per packet.
BENCHMARK_CAPTURE(BM_OnGroupData, sweep_200ms_auto_audio, Setting{200, false, true, true, true});

int main(int argc, char** argv) {
    // A private scope: the bench never meets a running acquisition application or a test.
    const std::string scope = "b" + std::to_string(static_cast<long>(getpid()));
    setenv("VQ_IPC_SCOPE", scope.c_str(), 1);
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    {
        CBenchView view;
        g_view = &view;
        benchmark::RunSpecifiedBenchmarks();
        g_view = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
