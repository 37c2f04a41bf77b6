// Saving and loading the view's settings as ".ocf" files.
#include "view/oscilloscope_view.h"

void COscilloscopeView::OnFileOpen() {}
void COscilloscopeView::OnFileSave() {}
void COscilloscopeView::SaveConfiguration(const std::string& /*path*/) {}
void COscilloscopeView::LoadConfiguration(const std::string& /*path*/) {}
void COscilloscopeView::ApplyTriggerSettings(std::uint32_t /*mode*/, std::uint32_t /*source*/,
                                             std::uint32_t /*slope*/, std::int32_t /*level*/,
                                             std::int32_t /*delayMs*/,
                                             std::uint8_t /*singleShot*/) {}
