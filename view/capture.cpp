// Trace capture and triggering: the packet handler of group 5 and the trigger controls, in front
// of the capture engine.
#include "audio/sample_ring.h"
#include "link/packets.h"
#include "platform/message_box.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

using vq::capture::SingleShot;
using vq::capture::Slope;
using vq::capture::TriggerMode;
using vq::capture::TriggerSource;

void COscilloscopeView::OnGroupData(const vq::link::PacketHeader* packet) {
    m_model.m_engine.OnGroupData(packet);
}

void COscilloscopeView::AppendPoint(const std::int32_t last[2]) {
    if (m_acquisition.Mode() == vq::view::AcquisitionMode::Average) {
        UseAveragePoints();
    }
    const std::uint32_t x = m_disp.m_x;
    m_disp.AppendPoint(m_disp.GetDC(), last);
    if (m_acquisition.Mode() == vq::view::AcquisitionMode::Persistence) {
        DrawPersistenceColumns(x);
    }
}

void COscilloscopeView::DrawTriggerMarker(std::uint32_t trace, std::int32_t level) {
    m_disp.DrawTriggerMarker(m_disp.GetDC(), trace, level);
}

void COscilloscopeView::RedrawUpTo(std::int32_t lastColumn) {
    m_disp.RedrawUpTo(m_disp.GetDC(), lastColumn);
}

void COscilloscopeView::RedrawAll() {
    m_disp.RedrawAll(m_disp.GetDC());
}

void COscilloscopeView::OnSingleShotDone() {
    if (m_pToolBar != nullptr) {
        m_pToolBar->CheckButton(vq::res::ID_CMD_PAUSE, true);
    }
    OnCmdPause();
}

std::int32_t CAudioTap::OnSample(std::uint32_t /*trace*/, std::int32_t raw) {
    // The live sample, whatever the display delays; with a display filter on the trace, the
    // filtered one (the neural tap runs in front of this one), so one hears the band drawn.
    if (m_ring != nullptr) {
        m_ring->Push(static_cast<std::int16_t>(raw));
    }
    return raw;
}

void COscilloscopeView::SetAudioTap(vq::audio::CSampleRing* ring, std::uint32_t trace) {
    m_audioTrace = trace == 1 ? 1 : 0;
    m_audioRing = ring;
    m_audioTap.SetRing(ring);
    UpdateSampleTaps();
}

void COscilloscopeView::UpdateSampleTaps() {
    for (std::uint32_t t = 0; t < 2; ++t) {
        vq::capture::ISampleTap* audio =
            m_audioRing != nullptr && t == m_audioTrace ? &m_audioTap : nullptr;
        m_neural.SetNext(t, audio);
        m_model.m_engine.SetSampleTap(t, m_neural.NeedsTap(t) ? &m_neural : audio);
    }
}

void COscilloscopeView::RebuildPreTrigger(std::int32_t pos) {
    m_model.m_engine.RebuildPreTrigger(pos);
}

void COscilloscopeView::ValidateTriggerDelay() {
    if (!m_model.m_engine.FitTriggerDelayToSweep()) {
        return;
    }
    vq::platform::MessageBox({"Trigger Delay was changed to max possible!", vq::platform::kAppName,
                              vq::platform::MessageIcon::None, vq::platform::MessageButtons::Ok,
                              static_cast<QWidget*>(this)});
    m_form.m_editTriggerDelay->setText(QString::asprintf("%i", m_model.m_triggerDelayMs));
}

// The radio buttons show the choice by themselves; a change of mode, source or slope arms the
// trigger again.
void COscilloscopeView::OnTriggerOff() {
    m_model.m_engine.SetTriggerMode(TriggerMode::Off);
}

void COscilloscopeView::OnTriggerAuto() {
    m_model.m_engine.SetTriggerMode(TriggerMode::Auto);
}

void COscilloscopeView::OnTriggerNormal() {
    m_model.m_engine.SetTriggerMode(TriggerMode::Normal);
}

void COscilloscopeView::OnSourceCh1() {
    m_model.m_engine.SetTriggerSource(TriggerSource::Ch1);
}

void COscilloscopeView::OnSourceCh2() {
    m_model.m_engine.SetTriggerSource(TriggerSource::Ch2);
}

void COscilloscopeView::OnSlopeRise() {
    m_model.m_engine.SetTriggerSlope(Slope::Rise);
}

void COscilloscopeView::OnSlopeFall() {
    m_model.m_engine.SetTriggerSlope(Slope::Fall);
}

void COscilloscopeView::OnSingleShotOff() {
    m_model.m_singleShot = SingleShot::Off;
}
void COscilloscopeView::OnSingleShotOn() {
    m_model.m_singleShot = SingleShot::On;
}

void COscilloscopeView::OnKillFocusTriggerLevel() {
    m_model.m_triggerLevel = ReadEditNumber(m_form.m_editTriggerLevel->text());
}

void COscilloscopeView::OnKillFocusTriggerDelay() {
    m_model.m_triggerDelayMs = ReadEditNumber(m_form.m_editTriggerDelay->text());
    ValidateTriggerDelay();
}
