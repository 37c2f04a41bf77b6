#pragma once
// The display's own device context: a persistent image of the display's size with the few
// drawing primitives the display uses, in the semantics of the platform it was designed for.
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "display/row_spans.h"

class QPainter;

class CDisplayDC {
  public:
    CDisplayDC() = default;

    // Resizes the image; what fits of the old picture stays, the rest is black.
    void Resize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Colours are 0x00BBGGRR words. Everything is clipped to the image.
    void FillSolidRect(int x, int y, int cx, int cy, std::uint32_t colorRef);
    void SelectStockPen() {
        CatchUp();
        m_penColor = ToRgb(0);  // the stock DC pen starts black
    }
    void SetDCPenColor(std::uint32_t colorRef) {
        CatchUp();
        m_penColor = ToRgb(colorRef);
    }
    void MoveTo(int x, int y) {
        CatchUp();
        m_posX = x;
        m_posY = y;
    }
    // A line from the current position to (x, y) without its end point; (x, y) becomes the
    // current position.
    void LineTo(int x, int y);
    // Shifts the rectangle (0, 0, width, height) left by dx pixels. As with a window scroll,
    // the uncovered columns at the right keep what they showed; the caller repaints them.
    // `keep` says how many columns at the right of the rectangle the caller expects never to
    // draw on while it goes on scrolling: they only ever keep their pixels, and are stored
    // apart from the moving columns so that no scroll has to copy them. Any value gives the
    // same pixels.
    void ScrollLeft(int dx, int width, int height, int keep = 0);

    // What a column is given: `rows` pixels from the top. `id` names that content (never 0,
    // never reused for other content).
    struct ColumnContent {
        std::uint64_t id;
        const QRgb* pixels;
        int rows;
    };
    // Gives each display column x of [x0, x1) the content source(x) returns: what
    // FillSolidRect(x0, 0, x1 - x0, fillRows) followed by drawing the rest of that content
    // gives. A column that was last given the same id is only rewritten in the rows drawn on
    // since, so that erasing a column costs what was drawn into it.
    template <typename Source>
    void RestoreColumns(int x0, int x1, int fillRows, Source source) {
        CatchUp();
        x0 = std::max(x0, 0);
        x1 = std::min(x1, m_width);
        fillRows = std::min(fillRows, m_height);
        if (x0 >= x1 || fillRows <= 0) {
            return;
        }
        BeginColumnsFill(x0, x1, fillRows);
        for (int x = x0; x < x1; ++x) {
            RestoreColumn(x, source(x));
        }
    }

    // The picture in display coordinates, and one pixel of it (0xAARRGGBB).
    QImage Snapshot() const;
    QRgb Pixel(int x, int y) const;

    // Copies the part `rect` (display coordinates) of the picture to the painter.
    void Paint(QPainter* painter, const QRect& rect);

    // The area changed since the last call, in display coordinates.
    QRect TakeDirty() {
        if (m_dirtyRight <= m_dirtyLeft) {
            return QRect();
        }
        const QRect dirty(QPoint(m_dirtyLeft, m_dirtyTop),
                          QPoint(m_dirtyRight - 1, m_dirtyBottom - 1));
        m_dirtyLeft = m_dirtyTop = kNoDirty;
        m_dirtyRight = m_dirtyBottom = -kNoDirty;
        return dirty;
    }

    // Gives back part of what TakeDirty took, to a caller that set some of it apart.
    void AddDirty(const QRect& rect) {
        if (!rect.isEmpty()) {
            MarkDirty(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
        }
    }

    // Drawing a caller holds back: it is drawn before anything else uses the context, so that
    // every operation and every look at the picture sees it drawn in its place.
    class CDeferred {
      public:
        virtual void DrawDeferred() = 0;

      protected:
        CDeferred() = default;
        CDeferred(const CDeferred&) = default;
        CDeferred& operator=(const CDeferred&) = default;
        ~CDeferred() = default;
    };
    // `deferred` is told once, at the next use of the context (not at Width, Height and the
    // changed area).
    void Defer(CDeferred* deferred) { m_deferred = deferred; }

    static QRgb ToRgb(std::uint32_t colorRef) {
        return 0xFF000000u | ((colorRef & 0xFFu) << 16) | (colorRef & 0xFF00u) |
               ((colorRef >> 16) & 0xFFu);
    }

  private:
    void CatchUp() const {
        if (m_deferred != nullptr) {
            CDeferred* const deferred = m_deferred;
            m_deferred = nullptr;
            deferred->DrawDeferred();
        }
    }

    // The picture is stored column by column (pixel (x, y) of stored column c at
    // c * m_height + y): the display draws and erases whole columns, which are then contiguous.
    // Scrolling only moves the left edge of the columns [0, m_ringWidth) of the rows
    // [0, m_ringHeight): display column x of such a row lives in stored column
    // (x + m_offset) mod m_ringWidth. Everything else, the kept columns included, is stored
    // where it is shown.
    int PhysicalColumn(int x, int y) const {
        if (m_offset == 0 || x >= m_ringWidth || y >= m_ringHeight) {
            return x;
        }
        const int p = x + m_offset;
        return p >= m_ringWidth ? p - m_ringWidth : p;
    }
    QRgb* Column(int c) { return m_store.data() + static_cast<qsizetype>(c) * m_height; }
    const QRgb* Column(int c) const {
        return m_store.data() + static_cast<qsizetype>(c) * m_height;
    }
    // Display column x from row y0 to y1 (clipped), ring rows and the rows below each in place.
    void FillColumn(int x, int y0, int y1, QRgb color);
    void Plot(int x, int y, QRgb color) {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height) {
            const int c = PhysicalColumn(x, y);
            Column(c)[y] = color;
            Touch(c, y, y + 1);
        }
    }
    void Normalise();  // stores every column where it is shown again
    // What FillSolidRect does before filling rows [0, rows) of columns [x0, x1): the area is
    // marked changed, and a scroll's owed columns under it are not copied.
    void BeginColumnsFill(int x0, int x1, int rows);
    void RestoreColumn(int x, const ColumnContent& content);

    // Rows [y0, y1) of stored column c were written: they differ from the column's restored
    // content and from the painted copy.
    void Touch(int c, int y0, int y1) {
        m_changed[c].Add(y0, y1);
        TouchMirror(c, y0, y1);
    }
    void TouchMirror(int c, int y0, int y1) {
        m_stale[c].Add(y0, y1);
        m_staleFirst = std::min(m_staleFirst, c);
        m_staleLast = std::max(m_staleLast, c);
    }
    // Stored column t received the ring rows of stored column s.
    void CopiedColumn(int t, int s);
    // Stored column c's content is no longer known as restored content.
    void Forget(int c) {
        m_base[c] = kNoBase;
        m_changed[c].Clear();
        m_changed[c].Add(0, m_height);
    }
    void ResetColumnState();
    // Brings the painted copy up to date in the stale rows of the stale columns.
    void SyncMirror();
    // After a scroll of dx the uncovered columns [m_owedFrom, ringWidth) are owed the pixels of
    // the columns dx to their left, or, left of m_owedSideEnd, of the kept columns dx to their
    // right. The copy is made only when something looks at them or draws elsewhere; the usual
    // next operation paints (part of) them over and cancels that part.
    void SettleScroll();
    // The stored column whose ring rows owed display column x shows.
    int OwedSource(int x) const {
        return x < m_owedSideEnd ? x + m_owedShift : PhysicalColumn(x - m_owedShift, 0);
    }
    // The pixels of `rect` (display coordinates, inside the picture) into `image` at the same
    // place, owed columns included, as the screen shows them.
    void CopyOut(const QRect& rect, QImage* image) const;

    // The union of the changed areas, kept as bounds: [left, right) x [top, bottom).
    void MarkDirty(int x0, int y0, int x1, int y1) {
        m_dirtyLeft = std::min(m_dirtyLeft, x0);
        m_dirtyTop = std::min(m_dirtyTop, y0);
        m_dirtyRight = std::max(m_dirtyRight, x1);
        m_dirtyBottom = std::max(m_dirtyBottom, y1);
    }

    mutable CDeferred* m_deferred = nullptr;
    std::vector<QRgb> m_store;
    int m_width = 0;
    int m_height = 0;
    int m_offset = 0;
    int m_ringWidth = 0;
    int m_ringHeight = 0;
    int m_scrollWidth = 0;  // the scrolled rectangle: the ring and the kept columns right of it
    int m_owedShift = 0;    // 0: nothing owed
    int m_owedFrom = 0;
    int m_owedSideEnd = 0;
    QRgb m_penColor = 0xFF000000u;
    int m_posX = 0;
    int m_posY = 0;
    static constexpr int kNoDirty = std::numeric_limits<int>::max();
    int m_dirtyLeft = kNoDirty;
    int m_dirtyTop = kNoDirty;
    int m_dirtyRight = -kNoDirty;
    int m_dirtyBottom = -kNoDirty;
    std::vector<QRgb> m_scratch;

    // Per stored column: the id of the content it was last restored to (kNoBase: none) and the
    // rows written since; outside them the column still holds that content.
    static constexpr std::uint64_t kNoBase = 0;
    std::vector<std::uint64_t> m_base;
    std::vector<vq::display::CRowSpans> m_changed;
    // The painted copy: the stored picture row by row in stored column order, so that a
    // scroll changes nothing in it and a paint copies only the columns written since the last.
    QImage m_mirror;
    std::vector<vq::display::CRowSpans> m_stale;
    int m_staleFirst = kNoDirty;
    int m_staleLast = -kNoDirty;
};
