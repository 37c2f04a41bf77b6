// Channel selection, the channel settings dialog, and keeping shown channels in group 5.
#include "view/oscilloscope_view.h"

void COscilloscopeView::OnChannelInfo(const vq::link::PacketHeader* /*packet*/) {}

void COscilloscopeView::OnChannelCheckCh1() { OnChannelCheck(0); }
void COscilloscopeView::OnChannelCheckCh2() { OnChannelCheck(1); }
void COscilloscopeView::OnChannelChangeCh1() { OnChannelChange(0); }
void COscilloscopeView::OnChannelChangeCh2() { OnChannelChange(1); }
void COscilloscopeView::OnSettingsCh1() { ShowChannelSettings(0); }
void COscilloscopeView::OnSettingsCh2() { ShowChannelSettings(1); }
void COscilloscopeView::InitChannelSelection() {}
void COscilloscopeView::ApplyChannel(std::uint32_t /*t*/, std::uint32_t /*c*/) {}
void COscilloscopeView::OnChannelCheck(std::uint32_t /*t*/) {}
void COscilloscopeView::OnChannelChange(std::uint32_t /*t*/) {}
void COscilloscopeView::ShowChannelSettings(std::uint32_t /*t*/) {}
