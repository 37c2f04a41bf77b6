#pragma once
// Bitmaps and icons of the program, drawn at run time (no image files to ship).
#include <QIcon>
#include <QPixmap>

namespace vq::res {

// Bitmap 135 ("Left" face) and 136 ("Right" face): 30 x 14 pixels, arrows in 16 colours.
// Any other ID gives a null pixmap.
QPixmap LoadBitmap(int id);

// Icon 128 of the main frame.
QIcon LoadAppIcon();

}  // namespace vq::res
