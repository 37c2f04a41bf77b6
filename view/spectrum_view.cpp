// Frequency mode of the view: a trace's spectrum from its history and its display columns.
#include "view/oscilloscope_view.h"

void COscilloscopeView::ComputeSpectrum(std::uint32_t /*t*/) {}
void COscilloscopeView::BuildSpectrumPoints(std::uint32_t /*t*/) {}
