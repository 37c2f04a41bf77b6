#include "display/shown_picture.h"

#include <QPainter>

#include "display/cursor_overlay.h"
#include "display/oscilloscope_disp.h"
#include "display/plot_overlay.h"

namespace vq::display {

QImage ShownPicture(const COscilloscopeDisp& disp) {
    // The overlays are children of the display; the labels, made when they are switched on,
    // lie over the cursors and references, made with the frame.
    const auto* cursors =
        disp.findChild<const CCursorOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    QImage image = cursors != nullptr ? cursors->Composed() : disp.Snapshot();
    const auto* labels = disp.findChild<const CPlotOverlay*>(QString(), Qt::FindDirectChildrenOnly);
    if (labels != nullptr && labels->isVisibleTo(&disp) && !image.isNull()) {
        QPainter painter(&image);
        // The labels are laid out in the display's own pixels, the picture may be in device
        // pixels.
        const int s = disp.DeviceScale();
        painter.scale(s, s);
        labels->Paint(painter);
    }
    return image;
}

}  // namespace vq::display
