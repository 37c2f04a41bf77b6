#pragma once
// The display's own device context: a persistent image of the display's size with the few
// drawing primitives the display uses, in the semantics of the platform it was designed for.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

class CDisplayDC {
  public:
    CDisplayDC() = default;

    // Resizes the image; what fits of the old picture stays, the rest is black.
    void Resize(int width, int height);
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }

    // Colours are 0x00BBGGRR words. Everything is clipped to the image.
    void FillSolidRect(int x, int y, int cx, int cy, std::uint32_t colorRef);
    void SelectStockPen() { m_penColor = ToRgb(0); }  // the stock DC pen starts black
    void SetDCPenColor(std::uint32_t colorRef) { m_penColor = ToRgb(colorRef); }
    void MoveTo(int x, int y) {
        m_posX = x;
        m_posY = y;
    }
    // A line from the current position to (x, y) without its end point; (x, y) becomes the
    // current position.
    void LineTo(int x, int y);
    // Shifts the rectangle (0, 0, width, height) left by dx pixels. As with a window scroll,
    // the uncovered columns at the right keep what they showed; the caller repaints them.
    void ScrollLeft(int dx, int width, int height);

    // The picture in display coordinates, and one pixel of it (0xAARRGGBB).
    QImage Snapshot() const;
    QRgb Pixel(int x, int y) const;

    // Copies the part `rect` (display coordinates) of the picture to the painter.
    void Paint(QPainter* painter, const QRect& rect);

    // The area changed since the last call, in display coordinates.
    QRect TakeDirty() {
        const QRect dirty = m_dirty;
        m_dirty = QRect();
        return dirty;
    }

    static QRgb ToRgb(std::uint32_t colorRef) {
        return 0xFF000000u | ((colorRef & 0xFFu) << 16) | (colorRef & 0xFF00u) |
               ((colorRef >> 16) & 0xFFu);
    }

  private:
    // Scrolling only moves the left edge of the columns [0, m_ringWidth) of the rows
    // [0, m_ringHeight): display column x of such a row lives in image column
    // (x + m_offset) mod m_ringWidth. Everything else is stored where it is shown.
    int PhysicalColumn(int x, int y) const {
        if (m_offset == 0 || x >= m_ringWidth || y >= m_ringHeight) {
            return x;
        }
        const int p = x + m_offset;
        return p >= m_ringWidth ? p - m_ringWidth : p;
    }
    // m_bits is the image's own buffer, detached once in Resize: the image is never shared.
    QRgb* Row(int y) { return m_bits + static_cast<qsizetype>(y) * m_stride; }
    const QRgb* Row(int y) const { return m_bits + static_cast<qsizetype>(y) * m_stride; }
    void FillRows(int x0, int x1, int y0, int y1, QRgb color, bool ring);
    void FillColumn(int x, int y0, int y1, QRgb color);  // rows [y0, y1), already clipped
    void Plot(int x, int y, QRgb color) {
        if (x >= 0 && y >= 0 && x < m_image.width() && y < m_image.height()) {
            Row(y)[PhysicalColumn(x, y)] = color;
        }
    }
    void Normalise();  // stores every column where it is shown again
    // After a scroll of dx the uncovered columns [m_owedFrom, ringWidth) are owed the pixels of
    // the columns dx to their left. The copy is made only when something looks at them or draws
    // elsewhere; the usual next operation paints (part of) them over and cancels that part.
    void SettleScroll();
    void CopyColumns(QRgb* bits, int from, int to, int count) const;
    void MarkDirty(const QRect& rect) { m_dirty |= rect; }

    QImage m_image;
    QRgb* m_bits = nullptr;
    qsizetype m_stride = 0;  // in pixels
    int m_offset = 0;
    int m_ringWidth = 0;
    int m_ringHeight = 0;
    int m_owedShift = 0;  // 0: nothing owed
    int m_owedFrom = 0;
    QRgb m_penColor = 0xFF000000u;
    int m_posX = 0;
    int m_posY = 0;
    QRect m_dirty;
    std::vector<QRgb> m_rowScratch;
};
