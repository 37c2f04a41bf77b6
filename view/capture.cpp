// Trace capture and triggering: the packet handler of group 5 and the trigger controls, in front
// of the capture engine.
#include "link/packets.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::view;

void COscilloscopeView::OnGroupData(const vq::link::PacketHeader* packet) {
    m_model.m_engine.OnGroupData(packet);
}

void COscilloscopeView::OnSingleShotDone() {
    if (m_pToolBar != nullptr) {
        m_pToolBar->CheckButton(vq::res::ID_CMD_PAUSE, true);
    }
    OnPlayCommand(vq::res::ID_CMD_PAUSE);
}
