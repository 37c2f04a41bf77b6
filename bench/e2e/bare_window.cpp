// The reference the oscilloscope's CPU at real time is held against: a bare Qt window of the
// display's size that repaints a 600 x 500 image 60 times a second and does nothing else. A
// line a second on stderr tells how many paints it made.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class CBareWindow : public QWidget {
  public:
    CBareWindow() : m_image(600, 500, QImage::Format_RGB32) {
        m_image.fill(0xFF000000u);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(m_image.size());
        m_frameTimer.setSingleShot(true);
        m_frameTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_frameTimer, &QTimer::timeout, this, [this] { NextFrame(); });
        m_next = Clock::now();
        NextFrame();
        connect(&m_statsTimer, &QTimer::timeout, this,
                [this] { std::fprintf(stderr, "paints=%llu\n", m_paints); });
        m_statsTimer.start(1000);
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        ++m_paints;
        // One pixel changes a frame, so that each paint shows a new picture.
        m_image.setPixel(static_cast<int>(m_paints % 600), 250, 0xFF000000u | (m_paints & 0xFF));
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

  private:
    using Clock = std::chrono::steady_clock;
    // Frames at 60 Hz from the start, whatever each timer's rounding to milliseconds.
    void NextFrame() {
        update();
        const Clock::time_point now = Clock::now();
        while (m_next <= now) {
            m_next += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(1.0 / 60));
        }
        m_frameTimer.start(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(m_next - now).count()));
    }

    QImage m_image;
    QTimer m_frameTimer;
    QTimer m_statsTimer;
    Clock::time_point m_next;
    unsigned long long m_paints = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CBareWindow window;
    window.show();
    return QApplication::exec();
}
