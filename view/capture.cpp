// Trace capture and triggering: the packet handler of group 5 and the trigger controls.
#include "view/oscilloscope_view.h"

void COscilloscopeView::OnGroupData(const vq::link::PacketHeader* /*packet*/) {}

void COscilloscopeView::OnTriggerOff() {}
void COscilloscopeView::OnTriggerAuto() {}
void COscilloscopeView::OnTriggerNormal() {}
void COscilloscopeView::OnSourceCh1() {}
void COscilloscopeView::OnSourceCh2() {}
void COscilloscopeView::OnSlopeRise() {}
void COscilloscopeView::OnSlopeFall() {}
void COscilloscopeView::OnSingleShotOff() {}
void COscilloscopeView::OnSingleShotOn() {}
void COscilloscopeView::OnKillFocusTriggerLevel() {}
void COscilloscopeView::OnKillFocusTriggerDelay() {}
void COscilloscopeView::ValidateTriggerDelay() {}
void COscilloscopeView::RebuildPreTrigger(std::int32_t /*pos*/) {}
