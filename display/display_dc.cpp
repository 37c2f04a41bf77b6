#include "display/display_dc.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

// Clips [from, from + length) to [0, limit).
bool ClipSpan(std::int64_t from, std::int64_t length, int limit, int* lo, int* hi) {
    const std::int64_t a = std::max<std::int64_t>(from, 0);
    const std::int64_t b = std::min<std::int64_t>(from + length, limit);
    if (length <= 0 || a >= b) {
        return false;
    }
    *lo = static_cast<int>(a);
    *hi = static_cast<int>(b);
    return true;
}

}  // namespace

void CDisplayDC::Resize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_image.width() && height == m_image.height()) {
        return;
    }
    SettleScroll();
    QImage resized(width, height, QImage::Format_RGB32);
    resized.fill(QColor(0, 0, 0));
    if (!m_image.isNull()) {
        const QImage old = Snapshot();
        const int w = std::min(width, old.width());
        for (int y = 0; y < std::min(height, old.height()); ++y) {
            std::memcpy(resized.scanLine(y), old.constScanLine(y), sizeof(QRgb) * w);
        }
    }
    m_image = resized;
    m_bits = reinterpret_cast<QRgb*>(m_image.bits());
    m_stride = m_image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    m_offset = 0;
    m_ringWidth = 0;
    m_ringHeight = 0;
    MarkDirty(m_image.rect());
}

void CDisplayDC::FillRows(int x0, int x1, int y0, int y1, QRgb color, bool ring) {
    // At most three stored spans per row: the wrapped part of the ring and what lies right of it.
    int spanFrom[3];
    int spanLength[3];
    int spans = 0;
    if (!ring || m_offset == 0) {
        spanFrom[spans] = x0;
        spanLength[spans++] = x1 - x0;
    } else {
        const int ringEnd = std::min(x1, m_ringWidth);
        if (x0 < ringEnd) {
            const int p = PhysicalColumn(x0, 0);
            const int length = ringEnd - x0;
            const int first = std::min(length, m_ringWidth - p);
            spanFrom[spans] = p;
            spanLength[spans++] = first;
            if (first < length) {
                spanFrom[spans] = 0;
                spanLength[spans++] = length - first;
            }
        }
        const int rest = std::max(x0, m_ringWidth);
        if (rest < x1) {
            spanFrom[spans] = rest;
            spanLength[spans++] = x1 - rest;
        }
    }
    for (int y = y0; y < y1; ++y) {
        QRgb* row = Row(y);
        for (int s = 0; s < spans; ++s) {
            std::fill_n(row + spanFrom[s], spanLength[s], color);
        }
    }
}

void CDisplayDC::FillSolidRect(int x, int y, int cx, int cy, std::uint32_t colorRef) {
    int x0, x1, y0, y1;
    if (!ClipSpan(x, cx, m_image.width(), &x0, &x1) ||
        !ClipSpan(y, cy, m_image.height(), &y0, &y1)) {
        return;
    }
    const QRgb color = ToRgb(colorRef);
    if (m_owedShift != 0) {
        // A fill over the full ring height from the left end of the owed columns on makes
        // copying them pointless.
        if (y0 == 0 && y1 >= m_ringHeight && x0 <= m_owedFrom && x1 > m_owedFrom) {
            m_owedFrom = std::min(x1, m_ringWidth);
            if (m_owedFrom == m_ringWidth) {
                m_owedShift = 0;
            }
        }
        SettleScroll();
    }
    MarkDirty(QRect(x0, y0, x1 - x0, y1 - y0));
    if (x1 - x0 == 1) {
        FillColumn(x0, y0, y1, color);
        return;
    }
    const int ringRows = m_offset == 0 ? y0 : std::clamp(m_ringHeight, y0, y1);
    FillRows(x0, x1, y0, ringRows, color, true);
    FillRows(x0, x1, ringRows, y1, color, false);
}

void CDisplayDC::FillColumn(int x, int y0, int y1, QRgb color) {
    const qsizetype stride = m_stride;
    QRgb* bits = m_bits;
    const int ringRows = std::clamp(m_ringHeight, y0, y1);
    const int ringColumn = PhysicalColumn(x, 0);
    int y = y0;
    for (; y < ringRows; ++y) {
        bits[y * stride + ringColumn] = color;
    }
    for (; y < y1; ++y) {
        bits[y * stride + x] = color;
    }
}

void CDisplayDC::LineTo(int x, int y) {
    SettleScroll();
    const std::int64_t x0 = m_posX;
    const std::int64_t y0 = m_posY;
    m_posX = x;
    m_posY = y;
    const std::int64_t dx = x - x0;
    const std::int64_t dy = y - y0;
    const int width = m_image.width();
    const int height = m_image.height();
    if (dx == 0 && dy == 0) {
        return;
    }
    if (dx == 0) {
        // Vertical: rows from y0 towards y, y itself excluded.
        const std::int64_t top = dy > 0 ? y0 : y + 1;
        int r0, r1;
        if (x0 < 0 || x0 >= width || !ClipSpan(top, dy > 0 ? dy : -dy, height, &r0, &r1)) {
            return;
        }
        MarkDirty(QRect(static_cast<int>(x0), r0, 1, r1 - r0));
        FillColumn(static_cast<int>(x0), r0, r1, m_penColor);
        return;
    }
    // Pixel i of the L = max(|dx|, |dy|) pixels: i steps along the major axis and
    // floor((2 i m + L) / 2L) steps along the minor one (m = min(|dx|, |dy|)), i.e. the minor
    // coordinate rounded to the nearest pixel. Only the steps inside the image are visited.
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const std::int64_t major0 = xMajor ? x0 : y0;
    const std::int64_t minor0 = xMajor ? y0 : x0;
    const std::int64_t dMajor = xMajor ? dx : dy;
    const std::int64_t dMinor = xMajor ? dy : dx;
    const std::int64_t length = dMajor < 0 ? -dMajor : dMajor;
    const std::int64_t minorLength = dMinor < 0 ? -dMinor : dMinor;
    const std::int64_t majorStep = dMajor < 0 ? -1 : 1;
    const std::int64_t minorStep = dMinor < 0 ? -1 : 1;
    const std::int64_t majorLimit = xMajor ? width : height;
    std::int64_t iLo, iHi;
    if (majorStep > 0) {
        iLo = std::max<std::int64_t>(0, -major0);
        iHi = std::min<std::int64_t>(length, majorLimit - major0);
    } else {
        iLo = std::max<std::int64_t>(0, major0 - majorLimit + 1);
        iHi = std::min<std::int64_t>(length, major0 + 1);
    }
    if (iLo >= iHi) {
        return;
    }
    const __int128 twoL = static_cast<__int128>(2) * length;
    const __int128 num = static_cast<__int128>(2) * iLo * minorLength + length;
    std::int64_t quotient = static_cast<std::int64_t>(num / twoL);
    std::int64_t remainder = static_cast<std::int64_t>(num % twoL);
    const std::int64_t twoLength = 2 * length;
    const std::int64_t twoMinor = 2 * minorLength;
    int left = width, right = -1, topRow = height, bottom = -1;
    for (std::int64_t i = iLo; i < iHi; ++i) {
        const std::int64_t a = major0 + majorStep * i;
        const std::int64_t b = minor0 + minorStep * quotient;
        const std::int64_t px = xMajor ? a : b;
        const std::int64_t py = xMajor ? b : a;
        if (px >= 0 && py >= 0 && px < width && py < height) {
            const int ix = static_cast<int>(px);
            const int iy = static_cast<int>(py);
            Row(iy)[PhysicalColumn(ix, iy)] = m_penColor;
            left = std::min(left, ix);
            right = std::max(right, ix);
            topRow = std::min(topRow, iy);
            bottom = std::max(bottom, iy);
        }
        remainder += twoMinor;
        if (remainder >= twoLength) {
            remainder -= twoLength;
            ++quotient;
        }
    }
    if (right >= left) {
        MarkDirty(QRect(QPoint(left, topRow), QPoint(right, bottom)));
    }
}

void CDisplayDC::Normalise() {
    if (m_offset == 0) {
        return;
    }
    for (int y = 0; y < m_ringHeight; ++y) {
        QRgb* row = Row(y);
        std::rotate(row, row + m_offset, row + m_ringWidth);
    }
    m_offset = 0;
}

void CDisplayDC::CopyColumns(QRgb* bits, int from, int to, int count) const {
    // Display columns [from, from + count) to [to, to + count) in the ring rows; the ranges do
    // not overlap.
    for (int j = 0; j < count; ++j) {
        const int source = PhysicalColumn(from + j, 0);
        const int target = PhysicalColumn(to + j, 0);
        QRgb* row = bits;
        for (int y = 0; y < m_ringHeight; ++y, row += m_stride) {
            row[target] = row[source];
        }
    }
}

void CDisplayDC::SettleScroll() {
    if (m_owedShift == 0) {
        return;
    }
    const int count = m_ringWidth - m_owedFrom;
    CopyColumns(m_bits, m_owedFrom - m_owedShift, m_owedFrom, count);
    m_owedShift = 0;
}

void CDisplayDC::ScrollLeft(int dx, int width, int height) {
    SettleScroll();
    width = std::min(width, m_image.width());
    height = std::min(height, m_image.height());
    if (dx <= 0 || width <= 0 || height <= 0) {
        return;
    }
    if (width != m_ringWidth || height != m_ringHeight) {
        Normalise();
        m_ringWidth = width;
        m_ringHeight = height;
    }
    if (dx >= width) {
        return;  // everything leaves the rectangle; the uncovered area keeps its pixels
    }
    MarkDirty(QRect(0, 0, width, height));
    // Moving the left edge by dx shifts every column left at once. The dx uncovered columns at
    // the right would now show the columns that left at the left edge; they are owed the pixels
    // they showed before, as a real scroll leaves them.
    if (2 * dx <= width) {
        m_offset = (m_offset + dx) % width;
        m_owedShift = dx;
        m_owedFrom = width - dx;
        return;
    }
    // Wide shifts overlap their own source: copy through a buffer at once.
    m_rowScratch.resize(static_cast<std::size_t>(dx));
    const int newOffset = (m_offset + dx) % width;
    for (int y = 0; y < height; ++y) {
        QRgb* row = Row(y);
        int from = (m_offset + width - dx) % width;
        for (int j = 0; j < dx; ++j) {
            m_rowScratch[j] = row[from];
            from = from + 1 == width ? 0 : from + 1;
        }
        int to = (newOffset + width - dx) % width;
        for (int j = 0; j < dx; ++j) {
            row[to] = m_rowScratch[j];
            to = to + 1 == width ? 0 : to + 1;
        }
    }
    m_offset = newOffset;
}

QImage CDisplayDC::Snapshot() const {
    QImage picture = m_image.copy();
    if (m_owedShift != 0) {
        CopyColumns(reinterpret_cast<QRgb*>(picture.bits()), m_owedFrom - m_owedShift, m_owedFrom,
                    m_ringWidth - m_owedFrom);
    }
    if (m_offset != 0) {
        for (int y = 0; y < m_ringHeight; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            std::rotate(row, row + m_offset, row + m_ringWidth);
        }
    }
    return picture;
}

QRgb CDisplayDC::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height()) {
        return 0;
    }
    if (m_owedShift != 0 && y < m_ringHeight && x >= m_owedFrom && x < m_ringWidth) {
        x -= m_owedShift;
    }
    return Row(y)[PhysicalColumn(x, y)];
}

void CDisplayDC::Paint(QPainter* painter, const QRect& rect) {
    SettleScroll();
    const QRect r = rect & m_image.rect();
    if (r.isEmpty()) {
        return;
    }
    if (m_offset == 0) {
        painter->drawImage(r.topLeft(), m_image, r);
        return;
    }
    const int ringBottom = std::clamp(m_ringHeight, r.top(), r.bottom() + 1);
    if (ringBottom > r.top()) {
        const int top = r.top();
        const int rows = ringBottom - top;
        const int ringEnd = std::min(r.right() + 1, m_ringWidth);
        if (r.left() < ringEnd) {
            const int p = PhysicalColumn(r.left(), 0);
            const int length = ringEnd - r.left();
            const int first = std::min(length, m_ringWidth - p);
            painter->drawImage(QPoint(r.left(), top), m_image, QRect(p, top, first, rows));
            if (first < length) {
                painter->drawImage(QPoint(r.left() + first, top), m_image,
                                   QRect(0, top, length - first, rows));
            }
        }
        const int rest = std::max(r.left(), m_ringWidth);
        if (rest <= r.right()) {
            painter->drawImage(QPoint(rest, top), m_image,
                               QRect(rest, top, r.right() + 1 - rest, rows));
        }
    }
    if (ringBottom <= r.bottom()) {
        const QRect below(r.left(), ringBottom, r.width(), r.bottom() + 1 - ringBottom);
        painter->drawImage(below.topLeft(), m_image, below);
    }
}
