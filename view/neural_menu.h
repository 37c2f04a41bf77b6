#pragma once
// View > Display filter: the per-trace filter choice and the mains frequency, built by the view's
// side so the frame only hands over its menu bar.
class QMenuBar;
class COscilloscopeView;

namespace vq::view {

void AddNeuralMenus(QMenuBar* bar, COscilloscopeView* view);

}  // namespace vq::view
