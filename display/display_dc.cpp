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

constexpr QRgb kBlack = 0xFF000000u;

using Pixels4 = std::uint32_t __attribute__((vector_size(16)));

Pixels4 Load4(const QRgb* p) {
    Pixels4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void Store4(QRgb* p, Pixels4 v) {
    std::memcpy(p, &v, sizeof v);
}

// Rows [top, bottom) of four stored columns into four neighbouring pixels of each row of a
// row-major image (`out` at the first of them): four by four pixels turned at a time.
void CopyFourColumns(const QRgb* const* columns, int top, int bottom, QRgb* out, qsizetype stride) {
    const QRgb* c0 = columns[0];
    const QRgb* c1 = columns[1];
    const QRgb* c2 = columns[2];
    const QRgb* c3 = columns[3];
    int y = top;
    for (; y + 4 <= bottom; y += 4) {
        const Pixels4 a = Load4(c0 + y), b = Load4(c1 + y), c = Load4(c2 + y), d = Load4(c3 + y);
        const Pixels4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const Pixels4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const Pixels4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const Pixels4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        QRgb* row = out + y * stride;
        Store4(row, __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5));
        Store4(row + stride, __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7));
        Store4(row + 2 * stride, __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5));
        Store4(row + 3 * stride, __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7));
    }
    for (; y < bottom; ++y) {
        QRgb* row = out + y * stride;
        row[0] = c0[y];
        row[1] = c1[y];
        row[2] = c2[y];
        row[3] = c3[y];
    }
}

// A run of pixels, four at a time: the runs are column lengths, a few hundred pixels.
void FillPixels(QRgb* p, int count, QRgb color) {
    const Pixels4 four = {color, color, color, color};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        std::memcpy(p + i, &four, sizeof four);
    }
    for (; i < count; ++i) {
        p[i] = color;
    }
}

}  // namespace

void CDisplayDC::Resize(int width, int height) {
    CatchUp();
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height) {
        return;
    }
    SettleScroll();
    std::vector<QRgb> resized(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                              kBlack);
    if (m_width > 0 && m_height > 0) {
        const QImage old = Snapshot();
        const int w = std::min(width, m_width);
        const int h = std::min(height, m_height);
        for (int y = 0; y < h; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(old.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                resized[static_cast<std::size_t>(x) * height + y] = row[x];
            }
        }
    }
    m_store = std::move(resized);
    m_width = width;
    m_height = height;
    m_offset = 0;
    m_ringWidth = 0;
    m_scrollWidth = 0;
    m_ringHeight = 0;
    ResetColumnState();
    if (width > 0 && height > 0) {
        MarkDirty(0, 0, width, height);
    }
}

void CDisplayDC::ResetColumnState() {
    const std::size_t columns = static_cast<std::size_t>(m_width);
    m_base.assign(columns, kNoBase);
    m_changed.assign(columns, vq::display::CRowSpans());
    for (vq::display::CRowSpans& spans : m_changed) {
        spans.Add(0, m_height);
    }
    m_stale.assign(columns, vq::display::CRowSpans());
    for (vq::display::CRowSpans& spans : m_stale) {
        spans.Add(0, m_height);
    }
    m_staleFirst = 0;
    m_staleLast = m_width - 1;
    m_mirror =
        m_width > 0 && m_height > 0 ? QImage(m_width, m_height, QImage::Format_RGB32) : QImage();
}

void CDisplayDC::FillSolidRect(int x, int y, int cx, int cy, std::uint32_t colorRef) {
    CatchUp();
    int x0, x1, y0, y1;
    if (!ClipSpan(x, cx, m_width, &x0, &x1) || !ClipSpan(y, cy, m_height, &y0, &y1)) {
        return;
    }
    const QRgb color = ToRgb(colorRef);
    MarkDirty(x0, y0, x1, y1);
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
    for (int c = x0; c < x1; ++c) {
        FillColumn(c, y0, y1, color);
    }
}

void CDisplayDC::FillColumn(int x, int y0, int y1, QRgb color) {
    const int ringRows = std::clamp(m_ringHeight, y0, y1);
    if (y0 < ringRows) {
        const int c = PhysicalColumn(x, 0);
        FillPixels(Column(c) + y0, ringRows - y0, color);
        Touch(c, y0, ringRows);
    }
    if (ringRows < y1) {
        FillPixels(Column(x) + ringRows, y1 - ringRows, color);
        Touch(x, ringRows, y1);
    }
}

void CDisplayDC::LineTo(int x, int y) {
    CatchUp();
    SettleScroll();
    const std::int64_t x0 = m_posX;
    const std::int64_t y0 = m_posY;
    m_posX = x;
    m_posY = y;
    const std::int64_t dx = x - x0;
    const std::int64_t dy = y - y0;
    const int width = m_width;
    const int height = m_height;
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
        MarkDirty(static_cast<int>(x0), r0, static_cast<int>(x0) + 1, r1);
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
    std::int64_t quotient = 0;
    std::int64_t remainder = 0;
    if (length < (std::int64_t{1} << 30)) {
        // iLo and the minor length are below 2^30 as well: 64 bits hold the numerator.
        const std::int64_t num = 2 * iLo * minorLength + length;
        quotient = num / (2 * length);
        remainder = num % (2 * length);
    } else {
        const __int128 twoL = static_cast<__int128>(2) * length;
        const __int128 num = static_cast<__int128>(2) * iLo * minorLength + length;
        quotient = static_cast<std::int64_t>(num / twoL);
        remainder = static_cast<std::int64_t>(num % twoL);
    }
    const std::int64_t twoLength = 2 * length;
    const std::int64_t twoMinor = 2 * minorLength;
    int left = width, right = -1, topRow = height, bottom = -1;
    if (!xMajor) {
        // Steep: the pixels of one column form a run of rows; fill run by run. The run of
        // pixel i lasts while the remainder stays below 2L.
        std::int64_t i = iLo;
        while (i < iHi) {
            const std::int64_t sameColumn = (twoLength - remainder + twoMinor - 1) / twoMinor;
            const std::int64_t run = std::min(sameColumn, iHi - i);
            const std::int64_t px = minor0 + minorStep * quotient;
            const std::int64_t a = major0 + majorStep * i;
            const std::int64_t r0 = majorStep > 0 ? a : a - run + 1;
            if (px >= 0 && px < width) {
                const int ix = static_cast<int>(px);
                FillColumn(ix, static_cast<int>(r0), static_cast<int>(r0 + run), m_penColor);
                left = std::min(left, ix);
                right = std::max(right, ix);
                topRow = std::min(topRow, static_cast<int>(r0));
                bottom = std::max(bottom, static_cast<int>(r0 + run - 1));
            }
            i += run;
            remainder += run * twoMinor;
            if (run == sameColumn) {
                remainder -= twoLength;
                ++quotient;
            }
        }
        if (right >= left) {
            MarkDirty(left, topRow, right + 1, bottom + 1);
        }
        return;
    }
    for (std::int64_t i = iLo; i < iHi; ++i) {
        const std::int64_t a = major0 + majorStep * i;
        const std::int64_t b = minor0 + minorStep * quotient;
        const std::int64_t px = xMajor ? a : b;
        const std::int64_t py = xMajor ? b : a;
        if (px >= 0 && py >= 0 && px < width && py < height) {
            const int ix = static_cast<int>(px);
            const int iy = static_cast<int>(py);
            const int c = PhysicalColumn(ix, iy);
            Column(c)[iy] = m_penColor;
            Touch(c, iy, iy + 1);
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
        MarkDirty(left, topRow, right + 1, bottom + 1);
    }
}

void CDisplayDC::Normalise() {
    if (m_offset == 0) {
        return;
    }
    const std::size_t rows = static_cast<std::size_t>(m_ringHeight);
    m_scratch.resize(static_cast<std::size_t>(m_ringWidth) * rows);
    for (int x = 0; x < m_ringWidth; ++x) {
        std::memcpy(m_scratch.data() + x * rows, Column(PhysicalColumn(x, 0)), sizeof(QRgb) * rows);
    }
    m_offset = 0;
    for (int x = 0; x < m_ringWidth; ++x) {
        std::memcpy(Column(x), m_scratch.data() + x * rows, sizeof(QRgb) * rows);
        Forget(x);
        TouchMirror(x, 0, m_ringHeight);
    }
}

void CDisplayDC::CopiedColumn(int t, int s) {
    m_base[t] = m_base[s];
    m_changed[t] = m_changed[s];
    if (m_ringHeight < m_height) {
        // The rows below the ring stayed as they were: they count as written.
        m_changed[t].Add(m_ringHeight, m_height);
    }
    TouchMirror(t, 0, m_ringHeight);
}

void CDisplayDC::BeginColumnsFill(int x0, int x1, int rows) {
    MarkDirty(x0, 0, x1, rows);
    if (m_owedShift != 0) {
        // As FillSolidRect from the top.
        if (rows >= m_ringHeight && x0 <= m_owedFrom && x1 > m_owedFrom) {
            m_owedFrom = std::min(x1, m_ringWidth);
            if (m_owedFrom == m_ringWidth) {
                m_owedShift = 0;
            }
        }
        SettleScroll();
    }
}

void CDisplayDC::RestoreColumn(int x, const ColumnContent& content) {
    const std::size_t pixel = sizeof(QRgb);
    const int rows = std::clamp(content.rows, 0, m_height);
    if (rows == 0) {
        return;
    }
    MarkDirty(x, 0, x + 1, rows);
    if (m_offset != 0 && x < m_ringWidth && m_ringHeight < m_height) {
        // The ring rows and the rows below live in two stored columns. The ring rows are
        // restored like a whole column; the few rows below are copied whole and count as
        // written in their stored column.
        const int c = PhysicalColumn(x, 0);
        const int ringRows = std::min(rows, m_ringHeight);
        QRgb* const ring = Column(c);
        auto copyRing = [&](int top, int bottom) {
            bottom = std::min(bottom, ringRows);
            if (top < bottom) {
                std::memcpy(ring + top, content.pixels + top,
                            pixel * static_cast<std::size_t>(bottom - top));
                TouchMirror(c, top, bottom);
            }
        };
        if (m_base[c] == content.id) {
            m_changed[c].ForEach(copyRing);
        } else {
            copyRing(0, ringRows);
        }
        m_base[c] = content.id;
        m_changed[c].Clear();
        m_changed[c].Add(ringRows, m_height);  // what is not the restored ring rows
        if (rows > m_ringHeight) {
            std::memcpy(Column(x) + m_ringHeight, content.pixels + m_ringHeight,
                        pixel * static_cast<std::size_t>(rows - m_ringHeight));
            Touch(x, m_ringHeight, rows);
        }
        return;
    }
    const int c = PhysicalColumn(x, 0);  // the whole column is stored there
    QRgb* const column = Column(c);
    auto copy = [&](int top, int bottom) {
        bottom = std::min(bottom, rows);
        if (top < bottom) {
            std::memcpy(column + top, content.pixels + top,
                        pixel * static_cast<std::size_t>(bottom - top));
            TouchMirror(c, top, bottom);
        }
    };
    if (m_base[c] == content.id) {
        m_changed[c].ForEach(copy);
    } else {
        copy(0, rows);
    }
    // Rows from `rows` on are not part of the content: they count as written.
    m_base[c] = content.id;
    m_changed[c].Clear();
    m_changed[c].Add(rows, m_height);
}

void CDisplayDC::SettleScroll() {
    if (m_owedShift == 0) {
        return;
    }
    // Source and target columns never overlap: at most dx columns are owed.
    for (int x = m_owedFrom; x < m_ringWidth; ++x) {
        const int t = PhysicalColumn(x, 0);
        const int s = OwedSource(x);
        if (m_base[t] != kNoBase && m_base[t] == m_base[s]) {
            // Both hold the same restored content outside the rows drawn on since: only
            // those rows of the ring can differ.
            auto copy = [&](int top, int bottom) {
                bottom = std::min(bottom, m_ringHeight);
                if (top < bottom) {
                    std::memcpy(Column(t) + top, Column(s) + top,
                                sizeof(QRgb) * static_cast<std::size_t>(bottom - top));
                    TouchMirror(t, top, bottom);
                }
            };
            m_changed[t].ForEach(copy);
            m_changed[s].ForEach(copy);
            m_changed[t] = m_changed[s];
            if (m_ringHeight < m_height) {
                m_changed[t].Add(m_ringHeight, m_height);
            }
            continue;
        }
        std::memcpy(Column(t), Column(s), sizeof(QRgb) * static_cast<std::size_t>(m_ringHeight));
        CopiedColumn(t, s);
    }
    m_owedShift = 0;
}

void CDisplayDC::ScrollLeft(int dx, int width, int height, int keep) {
    CatchUp();
    SettleScroll();
    width = std::min(width, m_width);
    height = std::min(height, m_height);
    if (dx <= 0 || width <= 0 || height <= 0) {
        return;
    }
    // Kept columns are never the source of another kept column: at most dx of them, and only
    // where the shift moves the ring's left edge.
    keep = std::clamp(keep, 0, dx);
    if (2 * dx > width - keep) {
        keep = 0;
    }
    const int ring = width - keep;
    if (ring != m_ringWidth || width != m_scrollWidth || height != m_ringHeight) {
        Normalise();
        m_ringWidth = ring;
        m_scrollWidth = width;
        m_ringHeight = height;
    }
    if (dx >= width) {
        return;  // everything leaves the rectangle; the uncovered area keeps its pixels
    }
    MarkDirty(0, 0, width, height);
    // Moving the left edge by dx shifts every ring column left at once. The dx uncovered ring
    // columns at the right would now show the columns that left at the left edge; they are owed
    // the pixels the scroll gives them: those of the kept columns dx to their right, or, where
    // the rectangle ends within dx, the pixels they showed before, as a real scroll leaves them.
    // The kept columns themselves keep their pixels where they are stored.
    if (2 * dx <= ring) {
        m_offset = (m_offset + dx) % ring;
        m_owedShift = dx;
        m_owedFrom = ring - dx;
        m_owedSideEnd = width - dx;
        return;
    }
    // Wide shifts overlap their own source: copy through a buffer at once.
    const std::size_t rows = static_cast<std::size_t>(height);
    m_scratch.resize(static_cast<std::size_t>(dx) * rows);
    for (int j = 0; j < dx; ++j) {
        std::memcpy(m_scratch.data() + j * rows, Column(PhysicalColumn(width - dx + j, 0)),
                    sizeof(QRgb) * rows);
    }
    m_offset = (m_offset + dx) % width;
    for (int j = 0; j < dx; ++j) {
        const int t = PhysicalColumn(width - dx + j, 0);
        std::memcpy(Column(t), m_scratch.data() + j * rows, sizeof(QRgb) * rows);
        Forget(t);
        TouchMirror(t, 0, height);
    }
}

void CDisplayDC::CopyOut(const QRect& rect, QImage* image) const {
    // Blocks of columns side by side, so that every row of the block is written at once.
    constexpr int kBlock = 16;
    QRgb* const bits = reinterpret_cast<QRgb*>(image->bits());
    const qsizetype stride = image->bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const int top = rect.top();
    const int bottom = rect.bottom() + 1;
    const int ringBottom = std::clamp(m_ringHeight, top, bottom);
    for (int x0 = rect.left(); x0 <= rect.right(); x0 += kBlock) {
        const int count = std::min(kBlock, rect.right() + 1 - x0);
        const QRgb* ring[kBlock];
        const QRgb* plain[kBlock];
        for (int j = 0; j < count; ++j) {
            const int x = x0 + j;
            const bool owed = m_owedShift != 0 && x >= m_owedFrom && x < m_ringWidth;
            ring[j] = Column(owed ? OwedSource(x) : PhysicalColumn(x, 0));
            plain[j] = Column(x);
        }
        for (int y = top; y < ringBottom; ++y) {
            QRgb* row = bits + y * stride + x0;
            for (int j = 0; j < count; ++j) {
                row[j] = ring[j][y];
            }
        }
        for (int y = ringBottom; y < bottom; ++y) {
            QRgb* row = bits + y * stride + x0;
            for (int j = 0; j < count; ++j) {
                row[j] = plain[j][y];
            }
        }
    }
}

QImage CDisplayDC::Snapshot() const {
    CatchUp();
    if (m_width == 0 || m_height == 0) {
        return QImage();
    }
    QImage picture(m_width, m_height, QImage::Format_RGB32);
    CopyOut(QRect(0, 0, m_width, m_height), &picture);
    return picture;
}

QRgb CDisplayDC::Pixel(int x, int y) const {
    CatchUp();
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return 0;
    }
    if (m_owedShift != 0 && y < m_ringHeight && x >= m_owedFrom && x < m_ringWidth) {
        return Column(OwedSource(x))[y];
    }
    return Column(PhysicalColumn(x, y))[y];
}

void CDisplayDC::SyncMirror() {
    if (m_staleLast < m_staleFirst) {
        return;
    }
    // Four columns side by side, so that each row gets four pixels at once; a group copies
    // the rows stale in any of its columns (the others are equal already).
    QRgb* const bits = reinterpret_cast<QRgb*>(m_mirror.bits());
    const qsizetype stride = m_mirror.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    int c0 = m_staleFirst;
    for (; c0 + 4 <= m_staleLast + 1; c0 += 4) {
        vq::display::CRowSpans rows;
        const QRgb* columns[4];
        for (int j = 0; j < 4; ++j) {
            m_stale[c0 + j].ForEach([&rows](int top, int bottom) { rows.Add(top, bottom); });
            m_stale[c0 + j].Clear();
            columns[j] = Column(c0 + j);
        }
        rows.ForEach(
            [&](int top, int bottom) { CopyFourColumns(columns, top, bottom, bits + c0, stride); });
    }
    for (; c0 <= m_staleLast; ++c0) {
        const QRgb* column = Column(c0);
        m_stale[c0].ForEach([&](int top, int bottom) {
            for (int y = top; y < bottom; ++y) {
                bits[y * stride + c0] = column[y];
            }
        });
        m_stale[c0].Clear();
    }
    m_staleFirst = kNoDirty;
    m_staleLast = -kNoDirty;
}

void CDisplayDC::Paint(QPainter* painter, const QRect& rect) {
    CatchUp();
    SettleScroll();
    const QRect r = rect & QRect(0, 0, m_width, m_height);
    if (r.isEmpty()) {
        return;
    }
    SyncMirror();
    // The copy is in stored order: the ring's display columns [0, width - offset) are stored
    // from the offset on, the rest from 0; everything else where it is shown.
    const QRect ring = m_offset == 0 ? QRect() : r & QRect(0, 0, m_ringWidth, m_ringHeight);
    if (ring.isEmpty()) {
        painter->drawImage(r.topLeft(), m_mirror, r);
        return;
    }
    const int seam = m_ringWidth - m_offset;  // display column stored at 0
    const QRect before = ring & QRect(0, 0, seam, m_ringHeight);
    const QRect after = ring & QRect(seam, 0, m_ringWidth - seam, m_ringHeight);
    if (!before.isEmpty()) {
        painter->drawImage(before.topLeft(), m_mirror, before.translated(m_offset, 0));
    }
    if (!after.isEmpty()) {
        painter->drawImage(after.topLeft(), m_mirror, after.translated(-seam, 0));
    }
    // Right of the ring and below it.
    const QRect right = r & QRect(m_ringWidth, 0, m_width - m_ringWidth, m_ringHeight);
    const QRect below = r & QRect(0, m_ringHeight, m_width, m_height - m_ringHeight);
    if (!right.isEmpty()) {
        painter->drawImage(right.topLeft(), m_mirror, right);
    }
    if (!below.isEmpty()) {
        painter->drawImage(below.topLeft(), m_mirror, below);
    }
}
