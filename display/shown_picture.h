#pragma once
// The display as the screen shows it: its picture with what is drawn over it (reference traces,
// cursors, the plot labels), each only while it is shown. The picture itself stays as it is.
#include <QImage>

class COscilloscopeDisp;

namespace vq::display {

QImage ShownPicture(const COscilloscopeDisp& disp);

}  // namespace vq::display
