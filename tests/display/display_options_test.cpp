// The display options leave the picture alone: labels are an overlay, themes change only the
// traces' colours.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "display/color_theme.h"
#include "display/oscilloscope_disp.h"
#include "display/plot_overlay.h"

namespace {

constexpr QRgb kBg = 0xFF000000u;
constexpr QRgb kGrid = 0xFF303030u;
constexpr QRgb kTrace0 = 0xFFFF3399u;
constexpr QRgb kOrange = 0xFFE69F00u;

class DisplayOptionsTest : public testing::Test {
  protected:
    void SetUp() override {
        colors[48] = 0x000000;
        colors[50] = 0x303030;
        colors[58] = 0x9933FF;
        colors[59] = 0xFFFF00;
        parent.resize(700, 600);
        sut = std::make_unique<COscilloscopeDisp>();
        ASSERT_TRUE(sut->Create(&parent, QRect(0, 0, 600, 500), 1004));
        sut->SetColorTable(colors.data());
        sut->m_activeTraces.push_back(0);
        sut->m_traceCount = 1;
        sut->m_rawPerDiv[0] = 100;
        sut->m_baseline[0] = 250;
        // A ramp across the screen: every column has trace pixels.
        sut->m_points[0].clear();
        for (int x = 0; x < 600; ++x) {
            sut->m_points[0].push_back({x * 2 - 600, x * 2 - 600});
        }
        sut->RedrawAll(sut->GetDC());
    }

    // What the screen shows: the display with its children.
    QImage Screen() { return sut->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QImage Picture() const { return sut->Snapshot().convertToFormat(QImage::Format_RGB32); }

    std::array<std::uint32_t, 78> colors{};
    QWidget parent;
    std::unique_ptr<COscilloscopeDisp> sut;
};

TEST_F(DisplayOptionsTest, WithTheOptionsOffTheScreenShowsTheSpecifiedPicture) {
    const QImage picture = Picture();
    EXPECT_EQ(Screen(), picture);
    EXPECT_EQ(picture.pixel(1, 1), kBg);
    EXPECT_EQ(picture.pixel(60, 7), kGrid);
    EXPECT_EQ(sut->TraceColor(0), kTrace0);
    EXPECT_EQ(picture.pixel(300, 250), kTrace0);  // the ramp crosses zero mid-screen
}

TEST_F(DisplayOptionsTest, LabelsAreDrawnOverThePictureNotIntoIt) {
    const QImage before = Picture();
    auto* overlay = new vq::display::CPlotOverlay(sut.get());
    overlay->show();
    vq::display::PlotLabels labels;
    labels.traces.push_back({0, "CH1 elec1  100 uV/DIV"});
    labels.bottom = "200 ms/DIV";
    labels.hasTrigger = true;
    labels.trigger = "T 50 uV";
    labels.triggerRow = 225;
    overlay->SetLabels(labels, kTrace0, 0xFF00FFFFu);
    EXPECT_EQ(overlay->geometry(), sut->rect());

    const QImage screen = Screen();
    EXPECT_EQ(Picture(), before);
    EXPECT_NE(screen, before);
    // The trigger's mark at the right edge, in the source's colour.
    EXPECT_EQ(screen.pixel(599, 225), kTrace0);
    // Text in the trace's colour somewhere in the top left corner.
    bool traceText = false;
    for (int y = 0; y < 30 && !traceText; ++y) {
        for (int x = 0; x < 200 && !traceText; ++x) {
            traceText = screen.pixel(x, y) != before.pixel(x, y) &&
                        qRed(screen.pixel(x, y)) > 0x80 && qGreen(screen.pixel(x, y)) < 0x80;
        }
    }
    EXPECT_TRUE(traceText);

    // It follows the display's size, and removing it gives the picture back on the screen.
    parent.show();
    sut->resize(540, 450);
    EXPECT_EQ(overlay->geometry(), sut->rect());
    delete overlay;
    sut->resize(600, 500);
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(Screen(), Picture());
}

TEST_F(DisplayOptionsTest, ColorBlindThemeChangesOnlyTheTraces) {
    const QImage host = Picture();
    sut->SetTraceColors(vq::display::ThemeTraceColors(vq::display::ColorTheme::ColorBlindSafe));
    sut->RedrawAll(sut->GetDC());
    const QImage themed = Picture();
    EXPECT_EQ(sut->TraceColor(0), kOrange);
    int changed = 0;
    for (int y = 0; y < 500; ++y) {
        for (int x = 0; x < 600; ++x) {
            if (host.pixel(x, y) != themed.pixel(x, y)) {
                ASSERT_EQ(host.pixel(x, y), kTrace0) << x << "," << y;
                ASSERT_EQ(themed.pixel(x, y), kOrange) << x << "," << y;
                ++changed;
            }
        }
    }
    EXPECT_GT(changed, 600);

    // Back to the host's table: the picture as before, pixel for pixel.
    sut->SetTraceColors(vq::display::ThemeTraceColors(vq::display::ColorTheme::Host));
    sut->RedrawAll(sut->GetDC());
    EXPECT_EQ(Picture(), host);
    EXPECT_EQ(vq::display::ColorThemeFromCode(7), vq::display::ColorTheme::Host);
    EXPECT_EQ(vq::display::ColorThemeFromCode(1), vq::display::ColorTheme::ColorBlindSafe);
}

// Device pixels of `screen` in row y with the colour, as [first, last] runs.
std::vector<std::pair<int, int>> Runs(const QImage& screen, int y, QRgb color) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < screen.width(); ++x) {
        if (screen.pixel(x, y) != color) {
            continue;
        }
        if (!runs.empty() && runs.back().second == x - 1) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    return runs;
}

TEST_F(DisplayOptionsTest, AtScaleTwoASegmentIsOneDevicePixelWide) {
    // A single vertical stroke at column 301 (picture pixels), rows 200 ... 300.
    auto draw = [this](std::uint32_t columns, std::uint32_t rows, std::int32_t baseline) {
        sut->m_width = columns;
        sut->m_height = rows;
        sut->m_baseline[0] = baseline;
        sut->m_points[0].assign(columns, DisplayPoint{-100000, -100000});  // all on the last row
        sut->m_points[0][301] = DisplayPoint{-50 * 100, 50 * 100};
        sut->RedrawAll(sut->GetDC());
    };
    auto render = [this](qreal ratio) {
        QImage image(sut->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::white);
        sut->render(&image);
        image.setDevicePixelRatio(1);
        return image;
    };

    // Scale 1 on a doubled screen: the picture is scaled up, the stroke two device pixels wide.
    draw(600, 500, 250);
    const QImage doubled = render(2);
    EXPECT_EQ(Runs(doubled, 2 * 230, kTrace0), (std::vector<std::pair<int, int>>{{602, 603}}));

    // Scale 2: a picture of 1200 x 1000 picture pixels drawn one to one on the device pixels.
    sut->SetDeviceScale(2);
    EXPECT_EQ(sut->GetDC()->Width(), 1200);
    EXPECT_EQ(sut->GetDC()->Height(), 1000);
    draw(1200, 1000, 500);
    const QImage sharp = render(2);
    EXPECT_EQ(Runs(sharp, 460, kTrace0), (std::vector<std::pair<int, int>>{{301, 301}}));
    // Every device pixel is the picture's pixel.
    EXPECT_EQ(sharp, Picture());

    // The cursor readout gets picture coordinates.
    int readX = -1;
    int readY = -1;
    sut->SetCursorReadoutHandler([&](int x, int y) {
        readX = x;
        readY = y;
    });
    QMouseEvent move(QEvent::MouseMove, QPointF(10, 20), QPointF(10, 20), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(sut.get(), &move);
    EXPECT_EQ(readX, 20);
    EXPECT_EQ(readY, 40);

    // Back at scale 1 the picture is the widget's size again, pixel for pixel on the screen.
    sut->SetDeviceScale(1);
    draw(600, 500, 250);
    EXPECT_EQ(Screen(), Picture());
}

}  // namespace
