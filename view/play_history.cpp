// Play, pause, scroll and history browsing.
#include "view/oscilloscope_view.h"

void COscilloscopeView::OnCmdPlay() {}
void COscilloscopeView::OnCmdPause() {}
void COscilloscopeView::OnCmdScroll() {}
void COscilloscopeView::OnLeft() {}
void COscilloscopeView::OnRight() {}
void COscilloscopeView::OnKillFocusChannelDelay() {}
void COscilloscopeView::RebuildTrace(std::uint32_t /*t*/, std::int32_t /*first*/,
                                     std::int32_t /*last*/) {}
void COscilloscopeView::ShowHistoryRange(std::int32_t /*first*/, std::int32_t /*last*/) {}
void COscilloscopeView::ApplyChannelDelay(std::uint32_t /*t*/, std::int32_t /*delayMs*/) {}
