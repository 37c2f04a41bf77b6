/*
 * Runs the channel overview window: opens and closes the dock, feeds the engine while open, draws
 * frames on a timer and stores the settings. Packets go from the pump through m_reader to
 * m_engine; RenderFrame has m_renderer draw from the engine and asks the panel's picture to
 * repaint. New settings are clamped, passed on by ApplyToEngine and then shown in the panel.
 * m_open tells whether the window is in use, m_reading whether the reader is attached to the pump,
 * so a second start or stop is ignored.
 */
#include "overview/overview.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStringList>

#include "overview/overview_window.h"
#include "profile/profile.h"

namespace vq::overview {
namespace {

constexpr QSize kDefaultSize(900, 700);
constexpr int kGap = 8;

QString GeometryText(const QRect& r) {
    // Blanks, not commas: the settings file would read a text with commas as a list.
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A saved geometry that is still on a screen, else an empty rectangle.
QRect GeometryFromText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) {
        return {};
    }
    int v[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) {
            return {};
        }
    }
    // The limits keep a damaged entry from giving a tiny or huge window: a saved width of 50
    // becomes 200. The centre must lie on a screen, so a window left on a monitor since removed
    // gets the default place.
    const QRect r(v[0], v[1], std::clamp(v[2], 200, 16384), std::clamp(v[3], 150, 16384));
    return QGuiApplication::screenAt(r.center()) != nullptr ? r : QRect();
}

}  // namespace

COverview::COverview(link::CPacketPump& pump, std::unique_ptr<ITraceChannels> traces,
                     QMainWindow* frame)
    : QObject(frame), m_pump(&pump), m_traces(std::move(traces)) {
    m_settings = Clamped(Settings{});
    m_reader.AddHandler(m_engine);
    m_dock = new COverviewDock(*this, frame);
    m_dock->setObjectName(QStringLiteral("channelOverview"));
    m_dock->setWindowTitle(QStringLiteral("Channel overview"));
    m_panel = new COverviewPanel(*this, m_dock);
    m_dock->setWidget(m_panel);
    if (frame != nullptr) {
        frame->addDockWidget(Qt::RightDockWidgetArea, m_dock);
    }
    // Done before the signal is connected and while m_open is false, so building the window saves
    // nothing over the stored settings.
    m_dock->setFloating(true);
    m_dock->hide();
    connect(m_dock, &QDockWidget::topLevelChanged, this, [this](bool) {
        if (m_open) {
            SaveWindowState();
        }
    });
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &COverview::RenderFrame);
    ApplyToEngine();
    m_panel->ShowSettings();
}

COverview::~COverview() {
    // The pump must let go of m_reader before the members are destroyed.
    StopReading();
    delete m_dock;  // the panel reads the renderer: it goes first
}

void COverview::StartReading() {
    if (m_pump == nullptr || m_reading) {
        return;
    }
    // What was published while closed is not drawn: the overview starts at the present.
    m_ring.ResetReadPosition();
    m_engine.RefreshMap();
    // Attached last, after the read position is reset and the map refreshed.
    m_pump->AddReader(m_reader);
    m_reading = true;
}

void COverview::StopReading() {
    if (m_pump != nullptr && m_reading) {
        m_pump->RemoveReader(m_reader);
    }
    m_reading = false;
}

bool COverview::Docked() const {
    return m_dock != nullptr && !m_dock->isFloating();
}

void COverview::SetDocked(bool docked) {
    // Without a main window there is nothing to dock into.
    if (m_dock == nullptr || qobject_cast<QMainWindow*>(m_dock->parentWidget()) == nullptr) {
        return;
    }
    m_dock->setFloating(!docked);
    SaveWindowState();
}

void COverview::SetOpen(bool open) {
    if (open == m_open) {
        return;
    }
    if (open) {
        m_open = true;
        StartReading();
        // A docked window gets its place from the main window; only a floating one is given a
        // geometry.
        if (m_dock->isFloating()) {
            QRect r = GeometryFromText(m_settings.geometry);
            if (r.isEmpty()) {
                // Beside the main window when it fits there, else at the screen's top left.
                r = QRect(QPoint(0, 0), kDefaultSize);
                if (const QWidget* main = m_dock->parentWidget()) {
                    // A main window spanning x 0 to 999 puts the dock at 1007. On a screen 1920
                    // wide it ends at 1906 and fits; beside a main window ending at 1199 it would
                    // end at 2106, so it goes to the top left instead.
                    r.moveTopLeft(main->frameGeometry().topRight() + QPoint(kGap, 0));
                    if (const QScreen* s = main->screen()) {
                        const QRect a = s->availableGeometry();
                        if (!a.contains(r)) {
                            r = QRect(a.topLeft(), kDefaultSize.boundedTo(a.size()));
                        }
                    }
                }
            }
            m_dock->setGeometry(r);
        }
        m_dock->show();
        m_frame.start();
        RenderFrame();
    } else {
        // Saved while the window is still open and visible, since SaveWindowState reads the
        // geometry only then; the call after the hide stores the changed visible flag.
        SaveWindowState();
        m_open = false;
        m_frame.stop();
        StopReading();
        m_dock->hide();
    }
    m_settings.visible = open;
    SaveWindowState();
    emit OpenChanged(open);
}

void COverview::SaveWindowState() {
    if (m_dock != nullptr) {
        m_settings.docked = Docked();
        // A docked or hidden window keeps its last floating geometry for the next time it opens
        // floating.
        if (m_open && m_dock->isFloating() && m_dock->isVisible()) {
            m_settings.geometry = GeometryText(m_dock->geometry());
        }
    }
    profile::CProfile p(profile::ProfileName::Oscilloscope);
    profile::SaveOverviewSettings(p, m_settings);
}

void COverview::ApplyToEngine() {
    const Settings& s = m_settings;
    // The engine's setters run only when a value differs, so a change of looks alone leaves the
    // engine's settings untouched.
    if (m_engine.WindowSeconds() != s.windowSeconds) {
        m_engine.SetWindowSeconds(s.windowSeconds);
    }
    if (m_engine.Filter() != FilterOf(s)) {
        m_engine.SetFilter(FilterOf(s));
    }
    ChannelSet members = AllElectrodes();
    ChannelSetFromText(s.referenceChannels, &members);
    if (m_engine.ReferenceOn() != s.reference || m_engine.ReferenceMembers() != members) {
        m_engine.SetReference(s.reference, members);
    }
    // The heat map shows the activity, so it measures it too.
    const bool activity = s.activity || s.heatMap;
    if (m_engine.ActivityOn() != activity || m_engine.SpikeFactor() != s.spikeFactor) {
        m_engine.SetActivity(activity, s.spikeFactor);
    }
    m_renderer.SetLook(LookOf(s));
    m_renderer.Invalidate();
}

void COverview::Apply(const Settings& settings) {
    Settings s = Clamped(settings);
    // Visibility and placement have their own calls.
    s.visible = m_settings.visible;
    s.docked = m_settings.docked;
    s.geometry = m_settings.geometry;
    m_settings = s;
    ApplyToEngine();
    profile::CProfile p(profile::ProfileName::Oscilloscope);
    profile::SaveOverviewSettings(p, m_settings);
    m_panel->ShowSettings();
    if (m_open) {
        RenderFrame();
    }
    emit SettingsChanged();
}

void COverview::Restore() {
    profile::CProfile p(profile::ProfileName::Oscilloscope);
    m_settings = Clamped(profile::LoadOverviewSettings(p));
    ApplyToEngine();
    m_panel->ShowSettings();
    if (m_settings.visible) {
        if (m_settings.docked) {
            // Docking comes before SetOpen, which would otherwise place it as a floating window;
            // m_open is still false, so the signal saves nothing.
            m_dock->setFloating(false);
        }
        m_settings.visible = false;
        SetOpen(true);
    }
}

void COverview::Shutdown() {
    if (m_open) {
        SaveWindowState();
    }
    // m_open and the visible flag stay as they are, so a window open at shutdown is opened again
    // by the next Restore.
    m_frame.stop();
    StopReading();
}

void COverview::SetMessage(const QString& text) {
    if (text != m_message) {
        m_message = text;
        emit MessageChanged(text);
    }
}

void COverview::Select(std::uint32_t channel) {
    // A number past the last channel becomes 0, the same as selecting none.
    m_selected = channel <= kMaxChannel ? channel : 0;
    if (m_open) {
        RenderFrame();
    }
}

bool COverview::PutOnTrace(std::uint32_t t, std::uint32_t channel) {
    // t is 0 or 1, while the message counts traces from 1.
    if (t > 1 || channel < 1 || channel > kMaxChannel) {
        return false;
    }
    if (!m_traces->Offered(channel)) {
        SetMessage(QStringLiteral("Channel %1 is not offered to the traces: it has no usable "
                                  "scaling record.")
                       .arg(channel));
        return false;
    }
    SetMessage(QStringLiteral("Channel %1 on trace %2.").arg(channel).arg(t + 1));
    return m_traces->PutOnTrace(t, channel);
}

void COverview::RenderFrame() {
    // The steps build on each other: map and size come before PrepareLayout, and the trace width
    // read after it sets the engine's column count before Render draws.
    m_engine.RefreshMap();
    const COverviewPicture* picture = m_panel->Picture();
    m_renderer.SetSize(picture->size());
    m_renderer.PrepareLayout(m_engine);
    if (m_engine.Columns() != m_renderer.TraceWidth()) {
        m_engine.SetColumns(m_renderer.TraceWidth());
    }
    OverviewMarks marks;
    marks.trace = {m_traces->ChannelOnTrace(0), m_traces->ChannelOnTrace(1)};
    marks.traceColour = m_traces->TraceColours();
    marks.selected = m_selected;
    m_renderer.Render(m_engine, marks);
    m_panel->Picture()->update();
}

}  // namespace vq::overview
