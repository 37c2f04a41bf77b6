// Trace capture and triggering: the packet handler of group 5 and the trigger controls, in front
// of the capture engine.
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

void COscilloscopeView::OnSingleShotDone() {
    if (m_pToolBar != nullptr) {
        m_pToolBar->CheckButton(vq::res::ID_CMD_PAUSE, true);
    }
    OnCmdPause();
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

void COscilloscopeView::OnKillFocusTriggerLevel() {
    m_model.m_triggerLevel = ReadEditNumber(m_form.m_editTriggerLevel->text());
}

void COscilloscopeView::OnKillFocusTriggerDelay() {
    m_model.m_triggerDelayMs = ReadEditNumber(m_form.m_editTriggerDelay->text());
    ValidateTriggerDelay();
}
