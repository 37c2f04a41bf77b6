// Scaling, ranges, positions, time base, mode switch and the cursor readout.
#include "view/oscilloscope_view.h"

void COscilloscopeView::OnModeTime() { SetMode(0); }
void COscilloscopeView::OnModeFreq() { SetMode(1); }
void COscilloscopeView::OnInvertCh1() { OnInvert(0); }
void COscilloscopeView::OnInvertCh2() { OnInvert(1); }
void COscilloscopeView::OnRangeCh1() { OnRangeChange(0); }
void COscilloscopeView::OnRangeCh2() { OnRangeChange(1); }
void COscilloscopeView::OnKillFocusScaleCh1() { OnKillFocusScale(0); }
void COscilloscopeView::OnKillFocusScaleCh2() { OnKillFocusScale(1); }
void COscilloscopeView::OnKillFocusTimeBase() {}
void COscilloscopeView::OnKillFocusMinFreq() {}
void COscilloscopeView::OnHScroll(int /*code*/, int /*pos*/, int /*id*/) {}
void COscilloscopeView::OnVScroll(int /*code*/, int /*pos*/, int /*id*/) {}
void COscilloscopeView::SetMode(std::int32_t /*mode*/) {}
void COscilloscopeView::SetupModeControls() {}
void COscilloscopeView::FillRangeCombo(std::uint32_t /*t*/) {}
void COscilloscopeView::ApplyVerticalRange(std::uint32_t /*t*/) {}
void COscilloscopeView::UpdateRawPerDiv(std::uint32_t /*t*/) {}
void COscilloscopeView::OnScaleSlider(std::uint32_t /*t*/, int /*code*/, int /*pos*/) {}
void COscilloscopeView::OnKillFocusScale(std::uint32_t /*t*/) {}
void COscilloscopeView::OnRangeChange(std::uint32_t /*t*/) {}
void COscilloscopeView::OnInvert(std::uint32_t /*t*/) {}
void COscilloscopeView::OnPositionSlider(std::uint32_t /*t*/, int /*code*/, int /*pos*/) {}
void COscilloscopeView::UpdateTraceLayout() {}
void COscilloscopeView::ApplyTimeBase(std::uint32_t /*v*/) {}
void COscilloscopeView::OnTimeBaseSlider(int /*code*/, int /*pos*/) {}
void COscilloscopeView::ShowCursorReadout(int /*x*/, int /*y*/) {}
