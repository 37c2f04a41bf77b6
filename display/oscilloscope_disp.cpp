#include "display/oscilloscope_disp.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QVariant>

#include <algorithm>
#include <limits>

#include "link/link.h"
#include "link/link_layout.h"

namespace {

using vq::link::kColorBackground;
using vq::link::kColorGrid;
using vq::link::kColorTrace0;
static_assert(kColorTrace0 == 58, "the display's trace colour override names word 58");

constexpr std::int64_t kZeroMarkLength = 20;  // the zero-line mark at the left edge
constexpr std::int64_t kTickHalf = 3;         // centre-line ticks are 7 pixels long
constexpr std::int64_t kTicksPerDiv = 5;
// A step this large is a broken setting; the scroll does not loop more often than this.
constexpr std::uint64_t kMaxScrollStep = std::uint64_t{1} << 16;

// Guards the two-element arrays for points, baselines and colours. The active trace list may hold
// other numbers, and the drawing loops skip those.
bool ValidTrace(std::uint32_t t) {
    return t < 2;
}

}  // namespace

COscilloscopeDisp::COscilloscopeDisp(QWidget* parent)
    : QWidget(parent), m_dc(std::make_unique<CDisplayDC>()) {
    // The display paints every pixel itself; there is no background to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { IssuePaint(FrameClock::now()); });
}

COscilloscopeDisp::~COscilloscopeDisp() = default;

// The order matters: the geometry is set before ReadClientSize copies the size into m_width and
// m_height, and m_created is set before show(), because showEvent skips the first full redraw
// while it is false.
bool COscilloscopeDisp::Create(QWidget* parent, const QRect& rect, int id) {
    setParent(parent);
    setGeometry(rect);
    setObjectName(QString::fromLatin1(kClassName));
    setProperty("className", QString::fromLatin1(kClassName));
    setProperty("controlId", id);
    m_dc->Resize(rect.width(), rect.height());

    // What the window's creation handler does. The result code is not needed: the table
    // pointer is only written when the link is open.
    vq::link::LinkGetColorTable(&m_pColorTable);
    m_paused = false;
    m_scrolling = false;
    m_activeTraces.clear();
    // One raw unit per division keeps the denominator in DrawSegment from being zero until real
    // scales are set.
    m_rawPerDiv[0] = m_rawPerDiv[1] = 1;
    m_baseline[0] = m_baseline[1] = 0;
    ReadClientSize();
    ResetPoints();
    m_hDivs = 10;
    m_vDivs = 10;
    m_step = 1;
    m_created = true;
    show();
    return true;
}

// The display keeps ownership; the pointer is valid as long as this widget lives.
CDisplayDC* COscilloscopeDisp::GetDC() {
    return m_dc.get();
}

void COscilloscopeDisp::SetCursorReadoutHandler(std::function<void(int x, int y)> handler) {
    m_cursorReadout = std::move(handler);
}

QImage COscilloscopeDisp::Snapshot() const {
    return m_dc->Snapshot();
}

QRgb COscilloscopeDisp::TraceColor(std::uint32_t trace) const {
    return CDisplayDC::ToRgb(TraceColorRef(trace));
}

// Gives 0 when no colour table was obtained or the trace number is not 0 or 1, so callers need no
// check of their own.
std::uint32_t COscilloscopeDisp::TraceColorRef(std::uint32_t trace) const {
    if (m_pColorTable == nullptr || !ValidTrace(trace)) {
        return 0;
    }
    return Color(kColorTrace0 + trace);
}

bool COscilloscopeDisp::IsIconic() const {
    return window()->isMinimized();
}

void COscilloscopeDisp::ReadClientSize() {
    m_width = static_cast<std::uint32_t>(std::max(width(), 0));
    m_height = static_cast<std::uint32_t>(std::max(height(), 0));
}

void COscilloscopeDisp::Fill(CDisplayDC* dc, std::int64_t x, std::int64_t y, std::int64_t cx,
                             std::int64_t cy, std::uint32_t colorRef) {
    // Clip to what an image can hold before narrowing to the drawing layer's int.
    constexpr std::int64_t kLimit = std::numeric_limits<int>::max() / 2;
    // Both edges are clamped, not the width, so a partly hidden rectangle keeps its visible part:
    // x = -5 with cx = 20 becomes -1..15. A rectangle wholly to the left collapses to -1..-1 and
    // is dropped below. The limit of half the int range keeps x1 - x0 within int.
    const std::int64_t x0 = std::clamp<std::int64_t>(x, -1, kLimit);
    const std::int64_t y0 = std::clamp<std::int64_t>(y, -1, kLimit);
    const std::int64_t x1 = std::clamp<std::int64_t>(x + cx, -1, kLimit);
    const std::int64_t y1 = std::clamp<std::int64_t>(y + cy, -1, kLimit);
    if (cx <= 0 || cy <= 0 || x1 <= x0 || y1 <= y0) {
        return;
    }
    dc->FillSolidRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                      static_cast<int>(y1 - y0), colorRef);
}

void COscilloscopeDisp::SetDeviceScale(int scale) {
    m_deviceScale = std::clamp(scale, 1, 8);
    m_heldAsked = false;  // the area is asked for in widget pixels
    m_sweepAsked = QRect();
    m_dc->Resize(width() * m_deviceScale, height() * m_deviceScale);
}

void COscilloscopeDisp::FlushDirty(const QRect& also) {
    QRect dirty = m_dc->TakeDirty() | also;
    if (dirty.isEmpty()) {
        return;
    }
    if (m_deviceScale != 1) {
        // Widget pixels that cover the changed picture pixels.
        const int s = m_deviceScale;
        dirty = QRect(QPoint(dirty.left() / s, dirty.top() / s),
                      QPoint(dirty.right() / s, dirty.bottom() / s));
    }
    m_pendingRepaint |= dirty;
    AskForPaint();
}

COscilloscopeDisp::FrameClock::duration COscilloscopeDisp::FramePeriod() const {
    constexpr double kDefaultHz = 60;
    const QScreen* s = screen();
    double hz = s != nullptr ? s->refreshRate() : kDefaultHz;
    // A rate no screen has is a platform that does not know it.
    if (!(hz >= 20 && hz <= 1000)) {
        hz = kDefaultHz;
    }
    return std::chrono::duration_cast<FrameClock::duration>(std::chrono::duration<double>(1 / hz));
}

void COscilloscopeDisp::AskForPaint() {
    const FrameClock::time_point now = FrameClock::now();
    if (now >= m_nextFrame) {
        IssuePaint(now);
        return;
    }
    if (m_paintAsked) {
        // The frame's paint has not happened yet: it takes this change too.
        if (!m_askedRepaint.contains(m_pendingRepaint)) {
            m_askedRepaint |= m_pendingRepaint;
            update(m_askedRepaint);
        }
        m_pendingRepaint = QRect();
        return;
    }
    if (!m_frameTimer.isActive()) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_nextFrame - now);
        m_frameTimer.start(
            static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 1000)));
    }
}

void COscilloscopeDisp::IssuePaint(FrameClock::time_point now) {
    m_frameTimer.stop();
    m_askedRepaint |= m_pendingRepaint;
    update(m_askedRepaint);
    m_pendingRepaint = QRect();
    m_paintAsked = true;
    // A paint in time for its frame keeps the cadence; one long after it starts a new one.
    const FrameClock::duration period = FramePeriod();
    m_nextFrame = now - m_nextFrame < period / 2 ? m_nextFrame + period : now + period;
    if (m_frameHandler) {
        m_frameHandler(m_nextFrame, period);
    }
}

void COscilloscopeDisp::SetFrameHandler(
    std::function<void(std::chrono::steady_clock::time_point, std::chrono::steady_clock::duration)>
        handler) {
    m_frameHandler = std::move(handler);
    if (m_frameHandler) {
        m_frameHandler(std::max(m_nextFrame, FrameClock::now()), FramePeriod());
    }
}

void COscilloscopeDisp::DrawGrid(CDisplayDC* dc, const Look& look) {
    const std::uint32_t bg = look.background;
    const std::uint32_t grid = look.grid;
    const std::int64_t width = look.width;
    const std::int64_t height = look.height;
    Fill(dc, 0, 0, width, height, bg);
    if (look.hDivs == 0 || look.vDivs == 0) {
        return;
    }
    const std::int64_t hDivs = look.hDivs;
    const std::int64_t vDivs = look.vDivs;
    const std::int64_t p = width / hDivs;
    const std::int64_t q = height / vDivs;
    const std::int64_t cx = (p * hDivs) / 2;
    const std::int64_t cy = (q * vDivs) / 2;
    // Lines beyond the image cannot show; the loops stop there.
    const std::int64_t imageW = dc->Width();
    const std::int64_t imageH = dc->Height();
    if (q > 0) {
        for (std::int64_t y = 0; y <= height && y < imageH; y += q) {
            Fill(dc, 0, y, p * hDivs, 1, grid);
        }
    }
    if (p > 0) {
        for (std::int64_t x = 0; x <= width && x < imageW; x += p) {
            Fill(dc, x, 0, 1, q * vDivs, grid);
        }
    }
    for (std::int64_t i = kTicksPerDiv * hDivs - 1; i >= 0; --i) {
        const std::int64_t x = i * p / kTicksPerDiv;
        if (x < imageW) {
            Fill(dc, x, cy - kTickHalf, 1, 2 * kTickHalf + 1, grid);
        }
    }
    for (std::int64_t i = kTicksPerDiv * vDivs - 1; i >= 0; --i) {
        const std::int64_t y = i * q / kTicksPerDiv;
        if (y < imageH) {
            Fill(dc, cx - kTickHalf, y, 2 * kTickHalf + 1, 1, grid);
        }
    }
}

COscilloscopeDisp::Look COscilloscopeDisp::CurrentLook() const {
    Look look;
    const vq::capture::SweepGeometry g = Geometry();
    look.step = g.EvenStep() != 0 ? g.EvenStep() : g.Step(CurrentPoint(g));
    look.width = m_width;
    look.height = m_height;
    look.hDivs = m_hDivs;
    look.vDivs = m_vDivs;
    look.baseline = {m_baseline[0], m_baseline[1]};
    look.rawPerDiv = {m_rawPerDiv[0], m_rawPerDiv[1]};
    look.background = Color(kColorBackground);
    look.grid = Color(kColorGrid);
    look.trace = {Color(kColorTrace0), Color(kColorTrace0 + 1)};
    return look;
}

// Builds one ready-made pixel column for each kind of column the grid has, and a table from column
// number to kind. ClearColumns can then restore a column by copying. The work is repeated only
// when the size, the divisions, the two colours or the picture size differ from the last build.
void COscilloscopeDisp::PrepareClearColumns(const CDisplayDC& dc, const Look& look) {
    const std::uint32_t bg = look.background;
    const std::uint32_t grid = look.grid;
    const std::array<std::int64_t, 8> key = {look.width, look.height, look.hDivs, look.vDivs,
                                             bg,         grid,        dc.Width(), dc.Height()};
    if (m_clear.built && m_clear.key == key) {
        return;
    }
    // Ids never repeat for other content: each build takes the next generation.
    static std::uint64_t nextGeneration = 1;
    m_clear.key = key;
    m_clear.built = true;
    m_clear.generation = nextGeneration++;
    // Kinds: 0 background only, 1 grid line, 2 + (centre ? 1 : 0) + (tick ? 2 : 0) dots. Each
    // is built by the fills the per-pixel erasing below makes, on one column of the image.
    constexpr std::size_t kKinds = 6;
    const std::int64_t imageH = dc.Height();
    const QRgb bgRgb = CDisplayDC::ToRgb(bg);
    const QRgb gridRgb = CDisplayDC::ToRgb(grid);
    std::vector<std::vector<bool>> touched(kKinds,
                                           std::vector<bool>(static_cast<std::size_t>(imageH)));
    m_clear.columns.assign(kKinds, std::vector<QRgb>(static_cast<std::size_t>(imageH), bgRgb));
    // Writes rows of one template, cut to the image, and records them in touched so that the end
    // of this method can tell which rows the template really defines.
    auto fill = [imageH, &touched, this](std::size_t kind, std::int64_t y, std::int64_t rows,
                                         QRgb c) {
        for (std::int64_t r = std::max<std::int64_t>(y, 0);
             r < std::min<std::int64_t>(y + rows, imageH); ++r) {
            m_clear.columns[kind][static_cast<std::size_t>(r)] = c;
            touched[kind][static_cast<std::size_t>(r)] = true;
        }
    };
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        fill(kind, 0, look.height, bgRgb);
    }
    // Kind 0, plain background, stays in force for all columns when a division is less than a
    // pixel wide or high.
    m_clear.kindOf.assign(static_cast<std::size_t>(std::max(dc.Width(), 0)), 0);
    const std::int64_t p = look.hDivs != 0 ? look.width / look.hDivs : 0;
    const std::int64_t q = look.vDivs != 0 ? look.height / look.vDivs : 0;
    if (p != 0 && q != 0) {
        const std::int64_t vDivs = look.vDivs;
        const std::int64_t cx = (p * look.hDivs) / 2;
        const std::int64_t cy = (q * vDivs) / 2;
        const std::int64_t tick = p / kTicksPerDiv;
        fill(1, 0, q * vDivs, gridRgb);
        for (std::size_t kind = 2; kind < kKinds; ++kind) {
            // The bound includes y == height, so with height 400 and q = 40 a dot lands on row 400
            // if the image has that row. A template can therefore be longer than the erased area.
            for (std::int64_t y = 0; y <= look.height && y < imageH; y += q) {
                fill(kind, y, 1, gridRgb);
            }
            // Bit 0 of kind - 2 means near the centre line, so kinds 3 and 5 get the ticks of the
            // vertical axis.
            if (((kind - 2) & 1) != 0) {
                for (std::int64_t i = kTicksPerDiv * vDivs - 1; i >= 0; --i) {
                    fill(kind, i * q / kTicksPerDiv, 1, gridRgb);
                }
            }
            // Bit 1 means on a tick of the horizontal axis, so kinds 4 and 5 get the 7-pixel mark
            // across the centre row.
            if (((kind - 2) & 2) != 0) {
                fill(kind, cy - kTickHalf, 2 * kTickHalf + 1, gridRgb);
            }
        }
        for (std::size_t c = 0; c < m_clear.kindOf.size(); ++c) {
            const auto column = static_cast<std::int64_t>(c);
            std::uint8_t kind = 1;
            // A grid line wins over the other kinds. With p = 80, 10 divisions and tick = 16,
            // column 400 is kind 1 although it is the centre, column 401 is kind 3 and column 16
            // is kind 4.
            if (column % p != 0) {
                const bool centre = cx - kTickHalf <= column && column <= cx + kTickHalf;
                const bool ticked = tick != 0 && column % tick == 0;
                kind = static_cast<std::uint8_t>(2 + (centre ? 1 : 0) + (ticked ? 2 : 0));
            }
            m_clear.kindOf[c] = kind;
        }
    }
    // A kind's content is the rows from the top down to the last one written; a row left alone
    // above that could not be copied from a template.
    m_clear.usable = true;
    m_clear.ids.resize(kKinds);
    m_clear.rows.resize(kKinds);
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
        const std::vector<bool>& t = touched[kind];
        const auto last = std::find(t.rbegin(), t.rend(), true);
        // Searching from the bottom makes this the index of the last written row plus one, or 0
        // when no row was written.
        const auto rows = static_cast<int>(t.rend() - last);
        m_clear.usable =
            m_clear.usable && std::find(t.begin(), t.begin() + rows, false) == t.begin() + rows;
        m_clear.rows[kind] = rows;
        // Each generation takes its own block of six ids: generation 1 has 7..12, generation 2 has
        // 13..18. Templates of different builds thus cannot share an id.
        m_clear.ids[kind] = m_clear.generation * kKinds + kind + 1;
    }
}

// Erases the m_step columns that end at x and puts the grid back, ready for the next segment.
// There are two ways to do it, template copies and single fills, and they have to leave the same
// pixels; a change to the grid in one needs the same change in the other and in
// PrepareClearColumns.
void COscilloscopeDisp::ClearColumns(CDisplayDC* dc, std::uint32_t x, const Look& look) {
    const std::uint32_t bg = look.background;
    const std::uint32_t grid = look.grid;
    const std::int64_t step = look.step;
    const std::int64_t height = look.height;
    // Matches the start of the line in DrawSegment: x = 9 with step 4 covers columns 6..9. It is
    // negative when the step is wider than the space on the left.
    const std::int64_t first = static_cast<std::int64_t>(x) - step + 1;
    if (look.height != 0 && step > 0) {
        PrepareClearColumns(*dc, look);
    }
    if (look.height != 0 && step > 0 && m_clear.usable) {
        // Columns [first, x] become their kind's pixels, as the fills below would leave them.
        const std::int64_t width = dc->Width();
        // The range is half open, x1 being one past x. Clamping both ends to the picture also
        // keeps the kindOf lookup below within its table.
        const int x0 = static_cast<int>(std::clamp<std::int64_t>(first, 0, width));
        const int x1 = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{x} + 1, 0, width));
        const int fillRows = static_cast<int>(std::min<std::int64_t>(height, dc->Height()));
        dc->RestoreColumns(x0, x1, fillRows, [this](int c) {
            const std::size_t kind = m_clear.kindOf[static_cast<std::size_t>(c)];
            return CDisplayDC::ColumnContent{m_clear.ids[kind], m_clear.columns[kind].data(),
                                             m_clear.rows[kind]};
        });
        return;
    }
    Fill(dc, first, 0, step, height, bg);
    if (look.hDivs == 0 || look.vDivs == 0) {
        return;
    }
    const std::int64_t vDivs = look.vDivs;
    const std::int64_t p = look.width / look.hDivs;
    const std::int64_t q = look.height / look.vDivs;
    if (p == 0 || q == 0) {
        return;  // less than a pixel per division: no grid to restore
    }
    const std::int64_t cx = (p * look.hDivs) / 2;
    const std::int64_t cy = (q * vDivs) / 2;
    const std::int64_t tick = p / kTicksPerDiv;
    const std::int64_t imageH = dc->Height();
    const std::int64_t last = std::min<std::int64_t>(x, dc->Width() - 1);
    for (std::int64_t c = std::max<std::int64_t>(0, first); c <= last; ++c) {
        if (c % p == 0) {
            // The full line already covers the dots and marks that the other columns need one by
            // one.
            Fill(dc, c, 0, 1, q * vDivs, grid);
            continue;
        }
        for (std::int64_t y = 0; y <= height && y < imageH; y += q) {
            Fill(dc, c, y, 1, 1, grid);
        }
        if (cx - kTickHalf <= c && c <= cx + kTickHalf) {
            for (std::int64_t i = kTicksPerDiv * vDivs - 1; i >= 0; --i) {
                Fill(dc, c, i * q / kTicksPerDiv, 1, 1, grid);
            }
        }
        if (tick != 0 && c % tick == 0) {
            Fill(dc, c, cy - kTickHalf, 1, 2 * kTickHalf + 1, grid);
        }
    }
}

void COscilloscopeDisp::DrawSegment(CDisplayDC* dc, std::int64_t x, std::int64_t step,
                                    std::uint32_t trace, std::int32_t min, std::int32_t max,
                                    const Look& look) {
    const std::int64_t denominator =
        static_cast<std::int64_t>(look.vDivs) * static_cast<std::int64_t>(look.rawPerDiv[trace]);
    if (denominator == 0 || step == 0 || look.height == 0) {
        return;
    }
    const std::int64_t first = std::max<std::int64_t>(0, x - step + 1);
    if (first >= dc->Width()) {
        return;  // the whole line lies right of the picture
    }
    const std::int64_t height = look.height;
    const std::int64_t baseline = look.baseline[trace];
    // |height * v| < 2^63, so the product and the quotient fit; limiting the quotient keeps the
    // subtraction in range without changing the clamped row.
    constexpr std::int64_t kFar = std::int64_t{1} << 40;
    auto row = [&](std::int32_t v) {
        const std::int64_t offset = std::clamp<std::int64_t>(height * v / denominator, -kFar, kFar);
        return std::clamp<std::int64_t>(baseline - offset, 0, height - 1);
    };
    const std::int64_t yMin = row(min);
    std::int64_t yMax = row(max);
    if (yMin == yMax) {
        ++yMax;  // LineTo leaves out its end point
    }
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    dc->MoveTo(static_cast<int>(first), static_cast<int>(yMin));
    dc->LineTo(static_cast<int>(std::min(x, kIntMax)), static_cast<int>(std::min(yMax, kIntMax)));
}

void COscilloscopeDisp::DrawTrace(CDisplayDC* dc, std::uint32_t trace) {
    const std::uint32_t color = Color(kColorTrace0 + trace);
    dc->SetDCPenColor(color);
    const std::int64_t baseline = m_baseline[trace];
    const Look look = CurrentLook();
    const std::deque<DisplayPoint>& points = m_points[trace];
    const auto count = static_cast<std::int64_t>(points.size());
    for (std::int64_t c = 0; c < std::min(count, kZeroMarkLength); ++c) {
        Fill(dc, c, baseline, 1, 1, color);
    }
    const vq::capture::SweepGeometry g = Geometry();
    const std::uint32_t current = CurrentPoint(g);
    if (m_scrollPointSet && m_scrolling && m_x == g.LastColumn()) {
        // A scroll moved the points by the steps of the pattern: they lie back from the column
        // being written, one step of each point before it.
        std::int64_t c = m_x;
        std::uint32_t k = current;
        for (std::uint32_t n = 0; n < g.Points() && c >= 0; ++n) {
            const std::uint32_t step = g.Step(k);
            if (c < count) {
                const DisplayPoint& p = points[static_cast<std::size_t>(c)];
                DrawSegment(dc, c, step, trace, p.min, p.max, look);
            }
            c -= step;
            k = k == 0 ? g.Points() - 1 : k - 1;
        }
        return;
    }
    for (std::uint32_t k = 0; k < g.Points(); ++k) {
        const std::int64_t c = g.Column(k);
        if (c >= count) {
            break;
        }
        const DisplayPoint& p = points[static_cast<std::size_t>(c)];
        DrawSegment(dc, c, g.Step(k), trace, p.min, p.max, look);
    }
}

void COscilloscopeDisp::DrawColumn(CDisplayDC* dc, std::uint32_t x, const Look& look,
                                   const std::deque<std::uint32_t>& traces,
                                   const std::array<const DisplayPoint*, 2>& points) {
    for (const std::uint32_t trace : traces) {
        if (!ValidTrace(trace)) {
            continue;
        }
        const std::uint32_t color = look.trace[trace];
        dc->SetDCPenColor(color);
        if (x < kZeroMarkLength) {
            // Whole, since ClearColumns may have erased part of it.
            Fill(dc, 0, look.baseline[trace], kZeroMarkLength, 1, color);
        }
        if (points[trace] != nullptr) {
            DrawSegment(dc, x, look.step, trace, points[trace]->min, points[trace]->max, look);
        }
    }
}

void COscilloscopeDisp::RedrawAll(CDisplayDC* dc) {
    if (dc == nullptr || !CanDraw()) {
        return;
    }
    DrawDeferred();
    ++m_wholeRedraws;
    dc->SelectStockPen();
    DrawGrid(dc, CurrentLook());
    for (const std::uint32_t trace : m_activeTraces) {
        if (ValidTrace(trace)) {
            DrawTrace(dc, trace);
        }
    }
    FlushDirty();
}

void COscilloscopeDisp::TakeRedraw(std::int32_t last, const Look& look, HeldRedraw* redraw) const {
    redraw->look = look;
    redraw->geometry = Geometry();
    redraw->traces.assign(m_activeTraces.begin(), m_activeTraces.end());
    redraw->last = last;
    for (std::size_t t = 0; t < 2; ++t) {
        const std::deque<DisplayPoint>& points = m_points[t];
        const auto n = static_cast<std::ptrdiff_t>(
            last < 0 ? 0 : std::min<std::uint64_t>(points.size(), std::uint64_t{1} + last));
        redraw->points[t].assign(points.begin(), points.begin() + n);
    }
    redraw->markers.clear();
}

void COscilloscopeDisp::DrawRedraw(CDisplayDC* dc, const HeldRedraw& redraw) {
    ++m_wholeRedraws;
    const Look& look = redraw.look;
    const vq::capture::SweepGeometry& g = redraw.geometry;
    const std::int32_t last = redraw.last;
    DrawGrid(dc, look);
    for (const std::uint32_t trace : redraw.traces) {
        if (!ValidTrace(trace)) {
            continue;
        }
        const std::uint32_t color = look.trace[trace];
        dc->SetDCPenColor(color);
        Fill(dc, 0, look.baseline[trace], kZeroMarkLength, 1, color);
        if (last < 0) {
            continue;
        }
        const std::vector<DisplayPoint>& points = redraw.points[trace];
        // The points from the one at `last` back to the first.
        for (std::uint32_t k = g.PointAtColumn(static_cast<std::uint32_t>(last)) + 1; k-- > 0;) {
            const std::uint32_t c = g.Column(k);
            if (c <= static_cast<std::uint32_t>(last) && c < points.size()) {
                DrawSegment(dc, c, g.Step(k), trace, points[c].min, points[c].max, look);
            }
        }
    }
    for (const HeldMarker& marker : redraw.markers) {
        for (const std::int64_t x : {0, 8, 16}) {
            Fill(dc, x, marker.row, 4, 2, marker.color);
        }
    }
}

void COscilloscopeDisp::RedrawUpTo(CDisplayDC* dc, std::int32_t last) {
    if (dc == nullptr || !CanDraw()) {
        return;
    }
    const Look look = CurrentLook();
    if (dc != m_dc.get()) {
        DrawDeferred();
        HeldRedraw now;
        TakeRedraw(last, look, &now);
        DrawRedraw(dc, now);
        FlushDirty();
        return;
    }
    // Held scroll points move the picture: what they write is not bounded here, so they are
    // drawn rather than replaced.
    if (m_deferred.count == 0 && RedrawCoversHeld(look)) {
        DiscardHeld();
    } else {
        DrawDeferred();
    }
    TakeRedraw(last, look, &m_heldRedraw);
    m_heldRedraw.held = true;
    m_footprint = HeldFootprint{};
    NoteRedrawWrites(look);
    m_dc->Defer(this);
    FlushDirty(ImageRect(0, 0, m_dc->Width(), m_dc->Height()));
}

QRect COscilloscopeDisp::ImageRect(std::int64_t x, std::int64_t y, std::int64_t cx,
                                   std::int64_t cy) const {
    const std::int64_t w = m_dc->Width();
    const std::int64_t h = m_dc->Height();
    if (cx <= 0 || cy <= 0) {
        return QRect();
    }
    const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, w);
    const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, h);
    const std::int64_t x1 = std::clamp<std::int64_t>(x + cx, 0, w);
    const std::int64_t y1 = std::clamp<std::int64_t>(y + cy, 0, h);
    if (x1 <= x0 || y1 <= y0) {
        return QRect();
    }
    return QRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                 static_cast<int>(y1 - y0));
}

void COscilloscopeDisp::NoteWrite(HeldFootprint* footprint, const QRect& rect,
                                  const Look& look) const {
    if (rect.isEmpty()) {
        return;
    }
    const std::int64_t w = m_dc->Width();
    const std::int64_t h = m_dc->Height();
    footprint->inside |= rect & ImageRect(0, 0, look.width, look.height);
    footprint->below |= rect & ImageRect(0, look.height, w, h);
    footprint->right |= rect & ImageRect(look.width, 0, w, look.height);
}

void COscilloscopeDisp::NoteRedrawWrites(const Look& look) {
    const std::int64_t width = look.width;
    const std::int64_t height = look.height;
    auto note = [&](const QRect& rect) { NoteWrite(&m_footprint, rect, look); };
    note(ImageRect(0, 0, width, height));
    if (m_heldRedraw.last >= 0) {
        // A flat line reaches one row further down (LineTo leaves out its end point only).
        note(ImageRect(0, 0, std::int64_t{m_heldRedraw.last} + 1, height + 1));
    }
    if (look.hDivs != 0 && look.vDivs != 0) {
        const std::int64_t p = width / look.hDivs;
        const std::int64_t q = height / look.vDivs;
        const std::int64_t cx = (p * look.hDivs) / 2;
        const std::int64_t cy = (q * look.vDivs) / 2;
        // The grid's lines at the bottom and right edges lie outside the background.
        if (q > 0 && height % q == 0) {
            note(ImageRect(0, height, p * look.hDivs, 1));
        }
        if (p > 0 && width % p == 0) {
            note(ImageRect(width, 0, 1, q * look.vDivs));
        }
        note(ImageRect(0, cy - kTickHalf, p * look.hDivs, 2 * kTickHalf + 1));
        note(ImageRect(cx - kTickHalf, 0, 2 * kTickHalf + 1, q * look.vDivs));
    }
    for (const std::uint32_t trace : m_heldRedraw.traces) {
        if (ValidTrace(trace)) {
            note(ImageRect(0, look.baseline[trace], kZeroMarkLength, 1));
        }
    }
}

bool COscilloscopeDisp::RedrawCoversHeld(const Look& look) const {
    // What a redraw with `look` writes whatever was there: the background, and the grid's
    // lines just outside it.
    const std::int64_t width = look.width;
    const std::int64_t height = look.height;
    const QRect fill = ImageRect(0, 0, width, height);
    QRect rowLine;
    QRect columnLine;
    if (look.hDivs != 0 && look.vDivs != 0) {
        const std::int64_t p = width / look.hDivs;
        const std::int64_t q = height / look.vDivs;
        if (q > 0 && height % q == 0) {
            rowLine = ImageRect(0, height, p * look.hDivs, 1);
        }
        if (p > 0 && width % p == 0) {
            columnLine = ImageRect(width, 0, 1, q * look.vDivs);
        }
    }
    auto covered = [&](const QRect& r) {
        return r.isEmpty() || fill.contains(r) || rowLine.contains(r) || columnLine.contains(r);
    };
    HeldFootprint all = m_footprint;
    const SweepHold& h = m_sweepHold;
    if (h.count != 0) {
        // Each held point clears its columns down to the row under the grid (and the centre
        // ticks of a very small picture), draws its line there and, near the left edge, the
        // zero marks.
        const Look& held = h.key.look;
        const std::int64_t heldHeight = held.height;
        std::int64_t rows = heldHeight + 1;
        if (held.vDivs != 0) {
            rows = std::max(rows, (heldHeight / held.vDivs * held.vDivs) / 2 + kTickHalf + 1);
        }
        auto note = [&](const QRect& rect) { NoteWrite(&all, rect, held); };
        const std::int64_t lowest = h.marks ? 0 : h.lowest;
        note(ImageRect(lowest, 0, h.highest - lowest + 1, rows));
        if (h.marks) {
            for (const std::uint32_t trace : h.traces) {
                if (ValidTrace(trace)) {
                    note(ImageRect(0, held.baseline[trace], kZeroMarkLength, 1));
                }
            }
        }
    }
    return covered(all.inside) && covered(all.below) && covered(all.right);
}

void COscilloscopeDisp::DiscardHeld() {
    m_heldRedraw.held = false;
    m_heldRedraw.markers.clear();
    m_footprint = HeldFootprint{};
    SweepHold& h = m_sweepHold;
    for (std::int32_t c = h.first; c >= 0;) {
        HeldColumn& column = h.columns[static_cast<std::size_t>(c)];
        column.held = false;
        c = column.next;
    }
    h.first = h.last = -1;
    h.count = 0;
}

void COscilloscopeDisp::DrawHeldRedraw() {
    if (!m_heldRedraw.held) {
        return;
    }
    m_heldRedraw.held = false;
    m_footprint = HeldFootprint{};
    // What it changes was asked to be repainted when it came.
    const QRect before = m_dc->TakeDirty();
    DrawRedraw(m_dc.get(), m_heldRedraw);
    m_heldRedraw.markers.clear();
    m_dc->TakeDirty();
    m_dc->AddDirty(before);
}

void COscilloscopeDisp::ResetPoints() {
    m_point = DisplayPoint{0, 0};
    for (int t = 1; t >= 0; --t) {
        m_points[t].clear();
        m_points[t].push_back(DisplayPoint{0, 0});
    }
    m_x = 0;
    m_scrollPointSet = false;
    ForgetShown();
}

COscilloscopeDisp::Advance COscilloscopeDisp::NextAdvance() const {
    const vq::capture::SweepGeometry g = Geometry();
    if (const std::uint32_t step = g.EvenStep(); step != 0) {
        // Every point the same step: no division on the way.
        Advance a;
        if (m_x < g.LastColumn()) {
            a.column = m_x + step;
            return a;
        }
        a.scrolls = m_scrolling;
        a.column = m_scrolling ? g.LastColumn() : 0;
        a.point = 0;
        a.shift = static_cast<std::uint32_t>(std::min<std::uint64_t>(step, kMaxScrollStep));
        return a;
    }
    const std::uint32_t k = CurrentPoint(g);
    const bool atEdge =
        k + 1 >= g.Points() || (m_scrollPointSet && m_scrolling && m_x == g.LastColumn());
    Advance a;
    if (!atEdge) {
        a.column = g.Column(k + 1);
        return a;
    }
    a.scrolls = m_scrolling;
    a.point = k + 1 >= g.Points() ? 0 : k + 1;
    a.column = m_scrolling ? g.LastColumn() : 0;
    a.shift = static_cast<std::uint32_t>(std::min<std::uint64_t>(g.Step(a.point), kMaxScrollStep));
    return a;
}

bool COscilloscopeDisp::SteadyScrollKey(const Look& look, const Advance& next,
                                        DeferKey* key) const {
    const std::uint64_t x = m_x;
    if (!m_scrolling || x < kZeroMarkLength || x >= m_width || m_width > (1u << 30) ||
        m_height > (1u << 30)) {
        return false;
    }
    if (!next.scrolls || next.column != m_x) {
        return false;
    }
    key->look = look;
    key->x = m_x;
    key->dx = static_cast<int>(next.shift);
    key->scrollWidth = static_cast<int>(m_width);
    key->scrollHeight = static_cast<int>(m_height);
    key->keep = static_cast<int>(std::min<std::uint32_t>(m_width - 1 - m_x, next.shift));
    key->dcWidth = m_dc->Width();
    key->dcHeight = m_dc->Height();
    key->traces = m_traceCount != 0;
    // The scroll changes the same area every time only when it moves something.
    return key->dx < std::min(key->scrollWidth, key->dcWidth) &&
           std::min(key->scrollHeight, key->dcHeight) > 0;
}

bool COscilloscopeDisp::HoldSweepPoint(const Look& look, QRect* area) {
    const int dcWidth = m_dc->Width();
    const int dcHeight = m_dc->Height();
    // One kind of held points at a time, so that they are drawn in the order they came.
    if (m_scrolling || look.step == 0 || m_deferred.count != 0 || m_x >= m_width ||
        static_cast<std::int64_t>(m_x) >= dcWidth || dcHeight <= 0) {
        return false;
    }
    SweepHold& h = m_sweepHold;
    // The step is each point's own: a time base spread over the columns gives some points one
    // column more.
    Look shared = look;
    shared.step = 0;
    const SweepKey key{shared, dcWidth, dcHeight, m_traceCount != 0};
    // A point held at the column is drawn over only by one of the same step.
    const bool restep =
        m_x < h.columns.size() && h.columns[m_x].held && h.columns[m_x].step != look.step;
    if (h.count != 0 && (restep || !(h.key == key) ||
                         !std::equal(h.traces.begin(), h.traces.end(), m_activeTraces.begin(),
                                     m_activeTraces.end()))) {
        DrawDeferred();
    }
    if (h.count == 0) {
        h.key = key;
        h.traces = m_activeTraces;
        h.lowest = std::numeric_limits<std::int64_t>::max();
        h.highest = -1;
        h.marks = false;
        if (h.columns.size() != static_cast<std::size_t>(dcWidth)) {
            h.columns.assign(static_cast<std::size_t>(dcWidth), HeldColumn{});
        }
        m_dc->Defer(this);
    }
    const auto x = static_cast<std::int32_t>(m_x);
    HeldColumn& column = h.columns[static_cast<std::size_t>(x)];
    if (column.held) {
        // The point held here before is drawn over: it no longer counts.
        if (column.prev >= 0) {
            h.columns[static_cast<std::size_t>(column.prev)].next = column.next;
        } else {
            h.first = column.next;
        }
        if (column.next >= 0) {
            h.columns[static_cast<std::size_t>(column.next)].prev = column.prev;
        } else {
            h.last = column.prev;
        }
    } else {
        column.held = true;
        ++h.count;
    }
    column.prev = h.last;
    column.next = -1;
    if (h.last >= 0) {
        h.columns[static_cast<std::size_t>(h.last)].next = x;
    } else {
        h.first = x;
    }
    h.last = x;
    column.step = look.step;
    for (std::size_t t = 0; t < 2; ++t) {
        column.point.present[t] = m_x < m_points[t].size();
        column.point.point[t] = column.point.present[t] ? m_points[t][m_x] : DisplayPoint{};
    }
    // The columns of the step, from the first zero mark's column when it draws the marks, and
    // every row of the picture.
    const bool marks = x < kZeroMarkLength && key.traces;
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{x} - look.step + 1, 0);
    const std::int64_t right = marks ? std::max<std::int64_t>(x, kZeroMarkLength - 1) : x;
    h.lowest = std::min(h.lowest, first);
    h.highest = std::max<std::int64_t>(h.highest, x);
    h.marks = h.marks || marks;
    *area = QRect(QPoint(marks ? 0 : static_cast<int>(first), 0),
                  QPoint(static_cast<int>(right), dcHeight - 1));
    return true;
}

void COscilloscopeDisp::DrawHeldSweep() {
    SweepHold& h = m_sweepHold;
    if (h.count == 0) {
        return;
    }
    // Taken first: the drawing below uses the context, which would come back here.
    h.count = 0;
    std::int32_t c = h.first;
    h.first = h.last = -1;
    // What these points change was asked to be repainted when they came.
    const QRect before = m_dc->TakeDirty();
    CDisplayDC* const dc = m_dc.get();
    while (c >= 0) {
        HeldColumn& column = h.columns[static_cast<std::size_t>(c)];
        column.held = false;
        const auto x = static_cast<std::uint32_t>(c);
        Look look = h.key.look;
        look.step = column.step;
        ClearColumns(dc, x, look);
        if (h.key.traces) {
            const HeldPoint& held = column.point;
            DrawColumn(dc, x, look, h.traces,
                       {held.present[0] ? &held.point[0] : nullptr,
                        held.present[1] ? &held.point[1] : nullptr});
        }
        c = column.next;
    }
    m_dc->TakeDirty();
    m_dc->AddDirty(before);
}

void COscilloscopeDisp::DrawDeferred() {
    // Everything held is drawn here, in the order it came; the drawing must not come back.
    m_dc->Defer(nullptr);
    DrawHeldRedraw();
    DrawHeldSweep();
    Deferred& d = m_deferred;
    if (d.count == 0) {
        return;
    }
    // What these points change was asked to be repainted when they came.
    const QRect before = m_dc->TakeDirty();
    const std::size_t capacity = d.points.size();
    const std::size_t n = std::min(d.count, capacity);
    d.count = 0;
    CDisplayDC* const dc = m_dc.get();
    for (std::size_t i = 0; i < n; ++i) {
        const HeldPoint& held = d.points[(d.next + capacity - n + i) % capacity];
        ClearColumns(dc, d.key.x, d.key.look);
        if (d.key.traces) {
            DrawColumn(dc, d.key.x, d.key.look, d.traces,
                       {held.present[0] ? &held.point[0] : nullptr,
                        held.present[1] ? &held.point[1] : nullptr});
        }
        dc->ScrollLeft(d.key.dx, d.key.scrollWidth, d.key.scrollHeight, d.key.keep);
    }
    m_dc->TakeDirty();
    m_dc->AddDirty(before);
}

// Stores the current point for later instead of drawing it. It refuses, and the caller has to
// draw, unless an earlier point was drawn with an equal key and the same list of active traces.
bool COscilloscopeDisp::HoldPoint(const DeferKey& key) {
    Deferred& d = m_deferred;
    if (!d.armed || !(d.key == key) ||
        !std::equal(d.traces.begin(), d.traces.end(), m_activeTraces.begin(),
                    m_activeTraces.end())) {
        return false;
    }
    HeldPoint& slot = d.points[d.next];
    for (std::size_t t = 0; t < 2; ++t) {
        slot.present[t] = m_x < m_points[t].size();
        // The point is copied because AppendPoint shifts m_points right after this.
        slot.point[t] = slot.present[t] ? m_points[t][m_x] : DisplayPoint{};
    }
    d.next = (d.next + 1) % d.points.size();
    // The picture is told once per batch, on the first held point; DrawDeferred sets the count
    // back to 0.
    if (d.count++ == 0) {
        m_dc->Defer(this);
    }
    return true;
}

void COscilloscopeDisp::FlushHeldDirty() {
    // While the repaint asked for covers what a held point changes, asking again changes
    // nothing.
    const QRect own = m_dc->TakeDirty();
    if (!own.isEmpty() || !m_heldAsked) {
        // Set first: a paint asked for at once takes the area with it.
        m_heldAsked = true;
        FlushDirty(own | m_deferred.dirty);
    }
}

void COscilloscopeDisp::ScrollPicture(CDisplayDC* dc, std::uint32_t shift, const DeferKey* arming,
                                      const QRect& before) {
    const int dx = static_cast<int>(std::min<std::uint64_t>(shift, kMaxScrollStep));
    const int w = static_cast<int>(std::min<std::uint32_t>(m_width, 1u << 30));
    const int h = static_cast<int>(std::min<std::uint32_t>(m_height, 1u << 30));
    // The columns right of the one the points are drawn at only ever scroll.
    const int keep =
        m_x < static_cast<std::uint32_t>(w)
            ? static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(w) - 1 - m_x,
                                                       static_cast<std::uint32_t>(dx)))
            : 0;
    dc->ScrollLeft(dx, w, h, keep);
    if (arming == nullptr) {
        FlushDirty();
        return;
    }
    // Points drawn at the same column with the same key change the same area: the clearing,
    // and the scrolled rectangle that holds the lines.
    Deferred& d = m_deferred;
    d.dirty = dc->TakeDirty();
    m_heldAsked = false;
    d.key = *arming;
    d.traces = m_activeTraces;
    d.armed = true;
    // The points a picture can show: the columns from 0 to x, dx per point.
    d.points.assign(static_cast<std::size_t>(arming->x / std::max(arming->dx, 1)) + 2, HeldPoint{});
    d.next = 0;
    d.count = 0;
    FlushDirty(before | d.dirty);
}

std::uint32_t COscilloscopeDisp::NextColumn(const std::int32_t last[2], const Advance& next) {
    m_x = next.column;
    if (next.scrolls) {
        m_scrollPoint = next.point;
        m_scrollPointSet = true;
        for (int t = 1; t >= 0; --t) {
            for (std::uint32_t i = 0; i < next.shift; ++i) {
                if (!m_points[t].empty()) {
                    m_points[t].pop_front();
                }
                m_points[t].push_back(DisplayPoint{last[t], last[t]});
            }
        }
        return next.shift;
    }
    m_scrollPointSet = false;
    for (int t = 1; t >= 0; --t) {
        while (m_points[t].size() < static_cast<std::uint64_t>(m_x) + 1) {
            m_points[t].push_back(DisplayPoint{last[t], last[t]});
        }
        m_points[t][m_x] = DisplayPoint{last[t], last[t]};
    }
    return 0;
}

void COscilloscopeDisp::AppendPoint(CDisplayDC* dc, const std::int32_t last[2]) {
    const bool draw = dc != nullptr && CanDraw();
    if (!draw || IsIconic()) [[unlikely]] {
        // Apart, so that a capture without a picture, which comes here for every point, does
        // not pay for the drawing path's state; marked unlikely so that the drawing path stays
        // laid out as the straight one (without the mark it measured 10-35 % slower).
        if (const std::uint32_t shift = NextColumn(last, NextAdvance()); shift != 0) {
            if (draw) {
                ScrollPicture(dc, shift, nullptr, QRect());
            }
        } else if (draw) {
            FlushDirty();
        }
        return;
    }
    DeferKey key;
    const Look look = CurrentLook();
    const Advance next = NextAdvance();
    const bool own = dc == m_dc.get();
    const bool steady = own && SteadyScrollKey(look, next, &key);
    // Drawn later, if it still shows.
    const bool held = steady && m_sweepHold.count == 0 && HoldPoint(key);
    QRect area;
    if (own && !steady && HoldSweepPoint(look, &area)) {
        NextColumn(last, next);  // a sweep does not scroll
        // While the repaint asked for covers the area, asking again changes nothing.
        const QRect own = m_dc->TakeDirty();
        if (!own.isEmpty() || !m_sweepAsked.contains(area)) {
            m_sweepAsked |= area;
            FlushDirty(own | area);
        }
        return;
    }
    bool arming = false;  // drawn now, and tells what the points after it change
    QRect before;
    if (!held) {
        if (dc == m_dc.get()) {
            DrawDeferred();  // before the templates are prepared for this point
        }
        arming = steady;
        if (arming) {
            before = dc->TakeDirty();
        }
        ClearColumns(dc, m_x, look);
        if (m_traceCount != 0) {
            DrawColumn(dc, m_x, look, m_activeTraces,
                       {m_x < m_points[0].size() ? &m_points[0][m_x] : nullptr,
                        m_x < m_points[1].size() ? &m_points[1][m_x] : nullptr});
        }
    }
    const std::uint32_t shift = NextColumn(last, next);
    if (shift == 0) {
        FlushDirty();
    } else if (held) {
        FlushHeldDirty();
    } else {
        ScrollPicture(dc, shift, arming ? &key : nullptr, before);
    }
}

void COscilloscopeDisp::DrawTriggerMarker(CDisplayDC* dc, std::uint32_t trace, std::int32_t level) {
    if (dc == nullptr || !CanDraw() || !ValidTrace(trace)) {
        return;
    }
    // Signed 32-bit arithmetic with explicit wrap-around.
    const std::int32_t divisor = static_cast<std::int32_t>(m_vDivs * 100u);
    if (divisor == 0) {
        DrawDeferred();
        return;
    }
    const std::int32_t product = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(level) * static_cast<std::uint32_t>(m_traceHeight[trace]));
    const std::int32_t quotient = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::int64_t>(product) / divisor));
    const std::int32_t y = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_baseline[trace]) -
                                                     static_cast<std::uint32_t>(quotient));
    const std::int32_t bottom = static_cast<std::int32_t>(m_height);
    const std::int32_t row = std::clamp(y, 0, std::max(bottom, 0));
    const std::uint32_t color = Color(kColorTrace0 + trace);
    // After a held redraw the marker joins it, unless points held since draw where it goes.
    const QRect area = ImageRect(0, row, kZeroMarkLength, 2);
    const SweepHold& h = m_sweepHold;
    if (dc == m_dc.get() && m_heldRedraw.held && m_deferred.count == 0 &&
        m_heldRedraw.markers.size() < kMostHeldMarkers &&
        (h.count == 0 || (!h.marks && h.lowest >= kZeroMarkLength))) {
        m_heldRedraw.markers.push_back(HeldMarker{row, color});
        NoteWrite(&m_footprint, area, m_heldRedraw.look);
        FlushDirty(area);
        return;
    }
    DrawDeferred();
    for (const std::int64_t x : {0, 8, 16}) {
        Fill(dc, x, row, 4, 2, color);
    }
    FlushDirty();
}

void COscilloscopeDisp::paintEvent(QPaintEvent* event) {
    // What was asked for is being painted; what changes from here on is asked for again.
    m_paintAsked = false;
    m_askedRepaint = QRect();
    m_heldAsked = false;
    m_sweepAsked = QRect();
    if (IsIconic()) {
        return;
    }
    // The picture is kept up to date by the drawing operations; a paint only shows it.
    QPainter painter(this);
    if (m_deviceScale == 1) {
        for (const QRect& rect : event->region()) {
            m_dc->Paint(&painter, rect);
        }
        return;
    }
    // One picture pixel on one device pixel: the painter works in picture pixels.
    const int s = m_deviceScale;
    painter.scale(1.0 / s, 1.0 / s);
    for (const QRect& rect : event->region()) {
        m_dc->Paint(&painter, QRect(rect.topLeft() * s, rect.size() * s));
    }
}

void COscilloscopeDisp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Becoming visible (also after the window was minimised) is when the platform sends a
    // paint that redraws everything.
    if (m_created && !IsIconic()) {
        // Points that arrived while the window was minimised were stored but not drawn, so the
        // picture has to be rebuilt from m_points.
        RedrawAll(GetDC());
    }
}

void COscilloscopeDisp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only the picture follows the new size here. Drawing goes on with the old m_width and
    // m_height until ReadClientSize runs again.
    m_dc->Resize(width() * m_deviceScale, height() * m_deviceScale);
}

void COscilloscopeDisp::mouseMoveEvent(QMouseEvent* event) {
    if (m_cursorReadout) {
        const QPoint point = event->position().toPoint();
        // The handler gets picture pixels, the unit in which columns and rows are drawn, not
        // widget pixels.
        m_cursorReadout(point.x() * m_deviceScale, point.y() * m_deviceScale);
    }
    event->accept();
}
