/*
 * Paints the channels into one image, each with a label, a heat cell and a min/max trace, above a
 * band that states the scales. Changes cascade through flags: a new size, look or map generation
 * makes the layout dirty, a new layout or new marks make the static part dirty, and drawing that
 * part makes every streamed strip paint its trace from scratch. In other frames the traces only
 * gain the columns finished since the last one. Labels and cells go through QPainter while traces
 * write pixels straight into the image, so a painter must have ended before the traces are drawn.
 */
#include "overview/overview_render.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vq::overview {
namespace {

// These four are pixel values in the image's own 0xFFRRGGBB form, since the trace code stores them
// directly; the QColor constants after them are for QPainter.
constexpr std::uint32_t kBackground = 0xFF000000;
constexpr std::uint32_t kMidLine = 0xFF202428;
constexpr std::uint32_t kElectrodeTrace = 0xFF33DD55;
constexpr std::uint32_t kAnalogTrace = 0xFFFFCC33;
const QColor kLabelText(0xC8, 0xC8, 0xC8);
const QColor kGreyText(0x70, 0x70, 0x70);
const QColor kNotStreamed(0x18, 0x18, 0x18);
const QColor kLabelBackground(0x10, 0x10, 0x14);
const QColor kSeparator(0x30, 0x30, 0x38);
// Activity text is drawn again every this many frames (about four times a second at 30).
constexpr std::uint32_t kActivityEvery = 8;
// Columns ahead of a sweep's write column that are kept blank, so that one sees where it is.
constexpr std::uint32_t kSweepGap = 3;

// Three significant digits: 30000 gives "30 kS/s" and 500 gives "500 S/s".
QString RateText(double rate) {
    if (rate >= 1000.0) {
        return QStringLiteral("%1 kS/s").arg(rate / 1000.0, 0, 'g', 3);
    }
    return QStringLiteral("%1 S/s").arg(rate, 0, 'g', 3);
}

// Three significant digits, so 12.345 reads 12.3, while 1234 switches to 1.23e+03.
QString ValueText(double v) {
    return QString::number(v, 'g', 3);
}

}  // namespace

// Blends linearly between the two stops around the fraction. 0.15 lies halfway between the stops
// at 0 and 0.3, so green goes from 16 to 72 on its way to 128, and the colour is (16, 72, 128).
// Values outside 0 to 1 take the end colours; NaN and infinity take the lowest.
QColor HeatColour(double fraction) {
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    struct Stop {
        double at;
        int r, g, b;
    };
    static constexpr std::array<Stop, 5> kStops = {
        Stop{0.0, 0x10, 0x10, 0x60}, Stop{0.3, 0x10, 0x80, 0xA0}, Stop{0.55, 0x30, 0xC0, 0x30},
        Stop{0.8, 0xF0, 0xE0, 0x20}, Stop{1.0, 0xF0, 0x20, 0x10}};
    for (std::size_t i = 1; i < kStops.size(); ++i) {
        if (f <= kStops[i].at) {
            const Stop& a = kStops[i - 1];
            const Stop& b = kStops[i];
            const double t = (f - a.at) / (b.at - a.at);
            return {static_cast<int>(std::lround(a.r + t * (b.r - a.r))),
                    static_cast<int>(std::lround(a.g + t * (b.g - a.g))),
                    static_cast<int>(std::lround(a.b + t * (b.b - a.b)))};
        }
    }
    return {kStops.back().r, kStops.back().g, kStops.back().b};
}

COverviewRenderer::COverviewRenderer() {
    SetSize(QSize(800, 600));
}

void COverviewRenderer::SetSize(QSize size) {
    const QSize s(std::clamp(size.width(), 1, 16384), std::clamp(size.height(), 1, 16384));
    if (m_image.size() != s) {
        // A new QImage has undefined pixels, and the dirty layout makes the next Render fill them
        // all. The format must keep 32 bits per pixel, because the trace code addresses the image
        // as an array of std::uint32_t.
        m_image = QImage(s, QImage::Format_RGB32);
        m_layoutDirty = true;
    }
}

void COverviewRenderer::SetLook(const OverviewLook& look) {
    // Setting an equal look again costs nothing; a different one repaints the whole image.
    if (!(look == m_look)) {
        m_look = look;
        m_layoutDirty = true;
    }
}

// A point outside the strips, such as one in the gap between two groups, gives 0.
std::uint32_t COverviewRenderer::ChannelAt(QPoint p) const {
    for (const Placed& s : m_placed) {
        if (s.strip.contains(p)) {
            return s.channel;
        }
    }
    return 0;
}

QRect COverviewRenderer::StripRect(std::uint32_t channel) const {
    // m_placeOf holds the position in m_placed plus one, so that 0 can mean "not placed", which
    // gives an empty rectangle.
    const int at = channel <= kMaxChannel ? m_placeOf[channel] : 0;
    return at > 0 ? m_placed[static_cast<std::size_t>(at - 1)].strip : QRect();
}

QRect COverviewRenderer::TraceRect(std::uint32_t channel) const {
    const int at = channel <= kMaxChannel ? m_placeOf[channel] : 0;
    return at > 0 ? m_placed[static_cast<std::size_t>(at - 1)].trace : QRect();
}

// Places the present channels in ascending order, filling each column from top to bottom before
// the next one starts. A channel that is present but not streamed keeps its place.
void COverviewRenderer::Layout(const COverviewEngine& engine) {
    m_shown.clear();
    for (std::uint32_t c = 1; c <= kMaxChannel; ++c) {
        if (engine.Map().Channel(c).present) {
            m_shown.push_back(c);
        }
    }
    m_placed.clear();
    m_placeOf.fill(0);
    const int width = m_image.width();
    const int area = std::max(1, m_image.height() - kScaleBand);
    const auto n = static_cast<std::uint32_t>(m_shown.size());
    const std::uint32_t cols = m_look.layout == LayoutKind::OneColumn
                                   ? 1
                                   : std::clamp<std::uint32_t>(m_look.columns, 1, 8);
    const std::uint32_t group = m_look.layout == LayoutKind::Groups
                                    ? std::clamp<std::uint32_t>(m_look.groupSize, 2, 32)
                                    : 1;
    std::uint32_t rowsPerCol = 1;
    std::uint32_t groupsPerCol = 1;
    if (m_look.layout == LayoutKind::Groups) {
        // Both divisions round up. 70 channels in groups of 32 make 3 groups; over 2 columns that
        // is 2 groups, or 64 rows, per column. Channel index 65 is then in group 2, which opens
        // the second column, at row 1.
        const std::uint32_t groups = (n + group - 1) / group;
        groupsPerCol = std::max<std::uint32_t>(1, (groups + cols - 1) / cols);
        rowsPerCol = groupsPerCol * group;
    } else {
        // Rounded up as well: 10 channels in 4 columns need 3 rows, and index 7 lands in column 2,
        // row 1.
        rowsPerCol = std::max<std::uint32_t>(1, (n + cols - 1) / cols);
    }
    const int gaps = m_look.layout == LayoutKind::Groups ? static_cast<int>(groupsPerCol) - 1 : 0;
    // All strips share one height, at least a pixel. With more rows than pixels the last strips
    // fall below the picture.
    const int h = std::max(1, (area - gaps * kGroupGap) / static_cast<int>(rowsPerCol));
    const int colW = std::max(1, width / static_cast<int>(cols));
    // With the 2 pixels skipped before the trace, these 3 make it end on the strip's last pixel
    // column, which leaves one free column before the next strip.
    m_traceWidth = static_cast<std::uint32_t>(std::max(1, colW - kLabelWidth - kHeatWidth - 3));
    const QRect picture(0, 0, width, area);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t col = 0;
        int y = 0;
        if (m_look.layout == LayoutKind::Groups) {
            const std::uint32_t g = i / group;
            col = g / groupsPerCol;
            const std::uint32_t inCol = g % groupsPerCol;
            y = static_cast<int>(inCol * group + i % group) * h +
                static_cast<int>(inCol) * kGroupGap;
        } else {
            col = i / rowsPerCol;
            y = static_cast<int>(i % rowsPerCol) * h;
        }
        Placed s;
        s.channel = m_shown[i];
        const int x0 = static_cast<int>(col) * colW;
        // Clipping keeps the later direct pixel writes inside the image; a strip wholly outside
        // ends up empty and DrawTraces skips it.
        s.strip = QRect(x0, y, colW - 1, h).intersected(picture);
        // A line between strips once they are tall enough to spare it.
        const int th = h >= 4 ? h - 1 : h;
        s.trace = QRect(x0 + kLabelWidth + kHeatWidth + 2, y, static_cast<int>(m_traceWidth), th)
                      .intersected(picture);
        m_placed.push_back(s);
        // Taken after the push, so the stored position is already the one-based one.
        m_placeOf[s.channel] = static_cast<int>(m_placed.size());
    }
    m_layoutDirty = false;
    m_staticDirty = true;
}

void COverviewRenderer::PrepareLayout(const COverviewEngine& engine) {
    // The engine may take a new map between frames; comparing generations notices it without a
    // call from the engine.
    if (m_mapGeneration != engine.Map().Generation()) {
        m_mapGeneration = engine.Map().Generation();
        m_layoutDirty = true;
    }
    if (m_layoutDirty) {
        Layout(engine);
    }
}

// The order matters: the layout decides where everything goes, the static part clears the image,
// and the traces come last on top of it.
void COverviewRenderer::Render(const COverviewEngine& engine, const OverviewMarks& marks) {
    PrepareLayout(engine);
    // Marks only affect labels, but a change repaints the static part and with it every trace.
    if (!(marks == m_marks)) {
        m_marks = marks;
        m_staticDirty = true;
    }
    ++m_frames;
    if (m_staticDirty) {
        DrawStatic(engine, marks);
        m_staticDirty = false;
    } else if ((engine.ActivityOn() || m_look.heatMap) && m_frames % kActivityEvery == 0) {
        // Only labels and heat cells are painted over here. They do not overlap the traces, so the
        // strips can go on adding columns to what is already there.
        QPainter p(&m_image);
        for (const Placed& s : m_placed) {
            DrawLabel(p, s, engine, marks);
            DrawHeatCell(p, s, engine);
        }
    }
    DrawTraces(engine);
}

void COverviewRenderer::DrawStatic(const COverviewEngine& engine, const OverviewMarks& marks) {
    m_image.fill(QColor::fromRgb(kBackground));
    {
        // The inner block ends this painter before the function returns, ahead of the direct pixel
        // writes in DrawTraces.
        QPainter p(&m_image);
        if (m_placed.empty()) {
            p.setPen(kGreyText);
            p.drawText(m_image.rect(), Qt::AlignCenter, QStringLiteral("No channels"));
        }
        for (Placed& s : m_placed) {
            DrawLabel(p, s, engine, marks);
            DrawHeatCell(p, s, engine);
            if (!engine.Map().Channel(s.channel).Streamed()) {
                // DrawTraces leaves these strips out, so the fill and its text stay until the next
                // static redraw.
                p.fillRect(s.trace, kNotStreamed);
                if (s.trace.height() >= 8) {
                    QFont f = p.font();
                    f.setPixelSize(std::clamp(s.trace.height() - 2, 7, 11));
                    p.setFont(f);
                    p.setPen(kGreyText);
                    p.drawText(s.trace, Qt::AlignCenter, QStringLiteral("not streamed"));
                }
            }
            // The fill above has wiped the trace, so the strip must draw all its columns again and
            // not just the new ones.
            s.drawnOnce = false;
        }
        DrawScaleBand(p, engine);
    }
}

void COverviewRenderer::DrawLabel(QPainter& p, const Placed& s, const COverviewEngine& engine,
                                  const OverviewMarks& marks) {
    const ChannelInfo& info = engine.Map().Channel(s.channel);
    const QRect r(s.strip.left(), s.strip.top(), kLabelWidth, s.strip.height());
    int onTrace = -1;
    // Counts down so that the first trace wins when both traces show this channel; the label then
    // takes that trace's colour.
    for (int t = 1; t >= 0; --t) {
        if (marks.trace[static_cast<std::size_t>(t)] == s.channel) {
            onTrace = t;
        }
    }
    QColor back = kLabelBackground;
    if (onTrace >= 0) {
        // darker(260) divides the brightness by 2.6, which keeps the light text readable on the
        // trace's colour.
        back = marks.traceColour[static_cast<std::size_t>(onTrace)].darker(260);
    }
    p.fillRect(r, back);
    if (marks.selected == s.channel) {
        p.setPen(Qt::white);
        // drawRect puts its right and bottom lines one pixel beyond the rectangle's size, hence
        // the reduction by one.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (r.height() < 7) {
        return;  // too small for text: the colour and the strip say enough
    }
    QFont f = p.font();
    f.setPixelSize(std::clamp(r.height() - 2, 7, 11));
    p.setFont(f);
    p.setPen(info.Streamed() ? kLabelText : kGreyText);
    QString head = QString::number(s.channel);
    if (!info.label.empty()) {
        head += QLatin1Char(' ') + QString::fromLatin1(info.label.c_str());
    }
    if (onTrace >= 0) {
        head = QStringLiteral("T%1 ").arg(onTrace + 1) + head;
        // Both traces on one channel: both are said.
        if (onTrace == 0 && marks.trace[1] == s.channel) {
            // mid(3) cuts off the "T1 " just added: "T1 5" becomes "T1 T2 5".
            head = QStringLiteral("T1 T2 ") + head.mid(3);
        }
    }
    const QString rate = info.Streamed() ? RateText(info.rate) : QStringLiteral("not streamed");
    QString activity;
    const ChannelActivity a = engine.Activity(s.channel);
    if (engine.ActivityOn() && a.valid) {
        activity = ValueText(a.rms) + QLatin1Char(' ') + QString::fromLatin1(info.unit.c_str());
        if (a.spikes) {
            activity += QStringLiteral("  %1/s").arg(ValueText(a.spikeRate));
        }
    }
    const QRect text = r.adjusted(3, 0, -2, 0);
    const int line = f.pixelSize() + 2;
    if (r.height() >= 3 * line && !activity.isEmpty()) {
        p.drawText(text.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, head);
        p.drawText(text.adjusted(0, 1 + line, 0, 0), Qt::AlignLeft | Qt::AlignTop, rate);
        p.drawText(text.adjusted(0, 1 + 2 * line, 0, 0), Qt::AlignLeft | Qt::AlignTop, activity);
    } else if (r.height() >= 2 * line) {
        p.drawText(text.adjusted(0, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, head);
        p.drawText(text.adjusted(0, 1 + line, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                   activity.isEmpty() ? rate : rate + QStringLiteral("  ") + activity);
    } else {
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   head + QStringLiteral("  ") + (info.Streamed() ? rate : QStringLiteral("-")));
    }
}

// Gives the value the heat map shows, in the channel's unit for rms or per second for spikes. A
// spike value is valid only where spikes are looked for, so a slow channel shows the "no data"
// grey and not a rate of 0.
double COverviewRenderer::HeatValue(const COverviewEngine& engine, std::uint32_t channel,
                                    bool* valid) const {
    const ChannelActivity a = engine.Activity(channel);
    *valid = a.valid && (m_look.heat == HeatKind::Rms || a.spikes);
    return m_look.heat == HeatKind::Rms ? a.rms : a.spikeRate;
}

void COverviewRenderer::DrawHeatCell(QPainter& p, const Placed& s, const COverviewEngine& engine) {
    // Takes the trace's height, not the strip's, so the line between strips also runs through the
    // heat column.
    const QRect r(s.strip.left() + kLabelWidth + 1, s.strip.top(), kHeatWidth, s.trace.height());
    if (!m_look.heatMap) {
        p.fillRect(r, kLabelBackground);
        return;
    }
    bool valid = false;
    const double v = HeatValue(engine, s.channel, &valid);
    // A top value of 0 or less would make the division meaningless, so 1 stands in for it. With a
    // top of 20, a value of 5 takes the colour at 0.25.
    const double top = m_look.heatMax > 0.0 ? m_look.heatMax : 1.0;
    p.fillRect(r, valid ? HeatColour(v / top) : kNotStreamed);
}

void COverviewRenderer::DrawScaleBand(QPainter& p, const COverviewEngine& engine) {
    // Layout subtracts the same kScaleBand from the height, which keeps the strips clear of the
    // band.
    const QRect band(0, m_image.height() - kScaleBand, m_image.width(), kScaleBand);
    p.fillRect(band, kLabelBackground);
    p.setPen(kSeparator);
    p.drawLine(band.topLeft(), band.topRight());
    QFont f = p.font();
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(kLabelText);
    const QString t = QStringLiteral("%1 s %2   electrodes +-%3   analog +-%4")
                          .arg(ValueText(engine.WindowSeconds()),
                               m_look.scroll ? QStringLiteral("scroll") : QStringLiteral("sweep"),
                               ValueText(m_look.electrodeScale), ValueText(m_look.analogScale));
    p.drawText(band.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, t);
    if (!m_look.heatMap) {
        return;
    }
    // The bar takes a quarter of the band, 160 pixels at most, and leaves 60 pixels on its right
    // for the top value.
    const int barW = std::min(160, band.width() / 4);
    const QRect bar(band.right() - barW - 60, band.top() + 4, barW, band.height() - 8);
    QLinearGradient g(bar.topLeft(), bar.topRight());
    // Eleven samples of HeatColour make the gradient follow its stops closely; the stops at 0.3
    // and 0.8 are hit exactly, while the one at 0.55 falls between two samples.
    for (int i = 0; i <= 10; ++i) {
        g.setColorAt(i / 10.0, HeatColour(i / 10.0));
    }
    p.fillRect(bar, g);
    p.drawText(QRect(bar.left() - 24, band.top(), 22, band.height()),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    const QString top =
        ValueText(m_look.heatMax) +
        (m_look.heat == HeatKind::Rms ? QStringLiteral(" rms") : QStringLiteral("/s"));
    p.drawText(QRect(bar.right() + 3, band.top(), 58, band.height()),
               Qt::AlignLeft | Qt::AlignVCenter, top);
}

// x counts from the trace's left edge and is not checked here, so callers must keep it from 0 to
// the trace width minus 1.
void COverviewRenderer::EraseColumn(const Placed& s, int x) {
    const QRect& r = s.trace;
    const int mid = r.top() + r.height() / 2;
    // bits() first detaches the image from copies that still share its pixels, so a picture handed
    // out earlier does not change.
    auto* bits = reinterpret_cast<std::uint32_t*>(m_image.bits());
    // bytesPerLine is in bytes, and each pixel takes 4, so this is the step to the same column one
    // row down.
    const auto stride = static_cast<std::size_t>(m_image.bytesPerLine() / 4);
    const std::size_t col = static_cast<std::size_t>(r.left()) + static_cast<std::size_t>(x);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bits[static_cast<std::size_t>(y) * stride + col] = y == mid ? kMidLine : kBackground;
    }
}

// Draws one vertical line from the column's maximum to its minimum. The scale is the raw value
// that reaches the trace's edge, and it must be above 0. The caller has erased the pixel column
// beforehand.
void COverviewRenderer::DrawColumn(const Placed& s, int x, const Column& c, float scale,
                                   std::uint32_t colour) {
    const QRect& r = s.trace;
    // Written as a negated comparison so that a NaN on either side also ends here.
    if (!(c.min <= c.max) || !std::isfinite(c.min) || !std::isfinite(c.max)) {
        return;  // no sample reached the column
    }
    const double half = r.height() / 2.0;
    const double mid = r.top() + half;
    const double perUnit = half / scale;
    // Screen rows grow downwards, so the maximum gives the upper end. For a trace at row 10 with
    // height 40 and scale 100, the middle is 30 and a raw step is 0.2 pixels: a maximum of 50 ends
    // at row 20, a minimum of -50 at row 40. Values beyond the scale stop at the edge.
    const double lo = std::clamp(mid - c.max * perUnit, static_cast<double>(r.top()),
                                 static_cast<double>(r.bottom()));
    const double hi = std::clamp(mid - c.min * perUnit, static_cast<double>(r.top()),
                                 static_cast<double>(r.bottom()));
    const int y0 = static_cast<int>(lo);
    const int y1 = static_cast<int>(hi);
    auto* bits = reinterpret_cast<std::uint32_t*>(m_image.bits());
    const auto stride = static_cast<std::size_t>(m_image.bytesPerLine() / 4);
    const std::size_t col = static_cast<std::size_t>(r.left()) + static_cast<std::size_t>(x);
    // Both ends are included, so a flat signal still draws one pixel.
    for (int y = y0; y <= y1; ++y) {
        bits[static_cast<std::size_t>(y) * stride + col] = colour;
    }
    ++m_columnsDrawn;
}

void COverviewRenderer::DrawTraces(const COverviewEngine& engine) {
    for (Placed& s : m_placed) {
        // Painting a channel that is not streamed would overwrite its grey fill and text.
        if (s.trace.isEmpty() || !engine.Map().Channel(s.channel).Streamed()) {
            continue;
        }
        DrawStrip(s, engine);
    }
}

// Brings one trace up to date, either by drawing all filled columns or by adding just the finished
// ones. What it last drew is remembered in s, so the image must not be cleared without resetting
// s.drawnOnce.
void COverviewRenderer::DrawStrip(Placed& s, const COverviewEngine& engine) {
    const CStripColumns& cols = engine.Strip(s.channel);
    const ChannelInfo& info = engine.Map().Channel(s.channel);
    const bool electrode = KindOf(s.channel) == ChannelKind::Electrode;
    const double units = electrode ? m_look.electrodeScale : m_look.analogScale;
    const double perRaw = info.unitPerRaw > 0.0 ? info.unitPerRaw : 1.0;
    // The columns hold raw values, so the scale is converted to raw: 200 units at 0.25 per raw
    // step is 800. The lower limit keeps DrawColumn from dividing by 0.
    const auto scale = static_cast<float>(std::max(units / perRaw, 1e-6));
    const std::uint32_t colour = electrode ? kElectrodeTrace : kAnalogTrace;
    const std::uint32_t n = cols.Columns();
    const int w = s.trace.width();
    // Ring column q is at screen column ScreenOf(q) (negative: off the strip).
    const std::uint32_t x = cols.WriteColumn();
    // In a sweep the ring position is the screen position, and columns past the strip's width are
    // not shown. When scrolling, position follows age: with n = 800 and x = 5, column 4 is the
    // newest and goes to w - 1, column 3 to w - 2. Adding n before subtracting keeps the unsigned
    // value from going below 0.
    const auto screenOf = [&](std::uint32_t q) -> int {
        if (!m_look.scroll) {
            return static_cast<int>(q) < w ? static_cast<int>(q) : -1;
        }
        // The newest finished column at the right edge.
        const std::uint32_t age = (x + n - 1 - q) % n;  // 0: the newest
        return w - 1 - static_cast<int>(age);
    };

    std::uint32_t fresh = cols.Finished() - s.finished;
    // With n or more new columns nothing on screen is still current, and across epochs the
    // finished counts cannot be compared; both cases need a full redraw.
    if (!s.drawnOnce || s.epoch != cols.Epoch() || fresh >= n) {
        for (int i = 0; i < w; ++i) {
            EraseColumn(s, i);
        }
        s.drawnOnce = true;
        s.epoch = cols.Epoch();
        s.finished = cols.Finished();
        const std::uint32_t filled = cols.Filled();
        // Walks from the newest column back and stops at the filled ones, so ring places not yet
        // written stay blank.
        for (std::uint32_t a = 0; a < filled; ++a) {
            const std::uint32_t q = (x + n - 1 - a) % n;
            const int sx = screenOf(q);
            if (sx >= 0 && sx < w) {
                DrawColumn(s, sx, cols.At(q), scale, colour);
            }
        }
        return;
    }
    // Without a finished column the trace already shows everything, so its pixels are left alone.
    if (fresh == 0) {
        return;
    }
    s.finished = cols.Finished();
    if (m_look.scroll) {
        // More columns may have finished than the strip is wide; shifting by the full width then
        // moves nothing and erases it all.
        const int shift =
            static_cast<int>(std::min<std::uint32_t>(fresh, static_cast<std::uint32_t>(w)));
        auto* bits = reinterpret_cast<std::uint32_t*>(m_image.bits());
        const auto stride = static_cast<std::size_t>(m_image.bytesPerLine() / 4);
        for (int y = s.trace.top(); y <= s.trace.bottom(); ++y) {
            std::uint32_t* row = bits + static_cast<std::size_t>(y) * stride +
                                 static_cast<std::size_t>(s.trace.left());
            // Source and destination overlap, so memmove is needed. With w = 500 and 3 fresh
            // columns, pixels 3 to 499 move to 0 to 496, and 497 to 499 are erased for the new
            // ones.
            std::memmove(row, row + shift,
                         static_cast<std::size_t>(w - shift) * sizeof(std::uint32_t));
        }
        for (int i = w - shift; i < w; ++i) {
            EraseColumn(s, i);
        }
    }
    for (std::uint32_t a = 0; a < fresh; ++a) {
        const std::uint32_t q = (x + n - 1 - a) % n;
        const int sx = screenOf(q);
        if (sx < 0 || sx >= w) {
            continue;
        }
        // A sweep draws over the previous pass, so the old line has to go first; when scrolling,
        // the shift has already cleared these places.
        if (!m_look.scroll) {
            EraseColumn(s, sx);
        }
        DrawColumn(s, sx, cols.At(q), scale, colour);
    }
    if (!m_look.scroll) {
        for (std::uint32_t g = 0; g < kSweepGap; ++g) {
            // The gap starts at the write column itself and wraps at the ring's end: with n = 800
            // and x = 799 it blanks 799, 0 and 1. It comes after the drawing so that fresh columns
            // cannot fill it again.
            const std::uint32_t q = (x + g) % n;
            if (static_cast<int>(q) < w) {
                EraseColumn(s, static_cast<int>(q));
            }
        }
    }
}

}  // namespace vq::overview
