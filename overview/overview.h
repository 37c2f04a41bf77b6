#pragma once
// View > Channel overview: the engine on a packet reader of its own, the picture, the window
// (a dock of the main window, floating by default) and the way from a strip to a trace.
//
// Closed, it reads nothing: its reader leaves the pump and its frame timer stops, so the
// program runs exactly as without it. Open, its reader follows the ring from where it stands.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

#include "link/packet_pump.h"
#include "link/packet_reader.h"
#include "link/ring_reader.h"
#include "overview/overview_engine.h"
#include "overview/overview_render.h"
#include "overview/overview_settings.h"

class QDockWidget;
class QMainWindow;

namespace vq::overview {

class COverviewPanel;

// The traces as the overview sees them; the view's side implements it over the form's lists.
class ITraceChannels {
  public:
    virtual ~ITraceChannels() = default;
    ITraceChannels() = default;
    ITraceChannels(const ITraceChannels&) = delete;
    ITraceChannels& operator=(const ITraceChannels&) = delete;

    // The channel on trace t (0 or 1), 0 for none.
    virtual std::uint32_t ChannelOnTrace(std::uint32_t t) const = 0;
    // The traces' channel lists offer the channel.
    virtual bool Offered(std::uint32_t channel) const = 0;
    // Puts the channel on trace t through the channel change the lists run; false when the
    // lists do not offer it (nothing happens then).
    virtual bool PutOnTrace(std::uint32_t t, std::uint32_t channel) = 0;
    virtual bool ChangePending() const = 0;
    virtual std::array<QColor, 2> TraceColours() const = 0;
};

class COverview : public QObject {
    Q_OBJECT
  public:
    static constexpr int kFrameMs = 33;  // 30 frames a second

    // The dock goes into `frame` (may be null: a window of its own, for tests).
    COverview(link::CPacketPump& pump, std::unique_ptr<ITraceChannels> traces,
              QMainWindow* frame = nullptr);
    ~COverview() override;
    COverview(const COverview&) = delete;
    COverview& operator=(const COverview&) = delete;

    QDockWidget* Dock() const { return m_dock; }
    COverviewPanel* Panel() const { return m_panel; }

    bool IsOpen() const { return m_open; }
    // Shows or hides the window, starts or stops reading; the profile follows.
    void SetOpen(bool open);
    bool Docked() const;
    void SetDocked(bool docked);

    const Settings& CurrentSettings() const { return m_settings; }
    // Clamped, applied and kept in the profile; the window's controls follow.
    void Apply(const Settings& settings);
    // The profile's settings, at start-up: opens the window when it was open.
    void Restore();
    // The program ends: reading stops, the window's place is kept, and whether it was open
    // stays in the profile for the next start.
    void Shutdown();

    // Strip to trace: a message in the window when the lists do not offer the channel.
    bool PutOnTrace(std::uint32_t t, std::uint32_t channel);
    std::uint32_t Selected() const { return m_selected; }
    void Select(std::uint32_t channel);

    // One frame now: the map read again, what changed drawn (tests, screenshots).
    void RenderFrame();
    QImage Picture() const { return m_renderer.Image(); }

    COverviewEngine& Engine() { return m_engine; }
    const COverviewEngine& Engine() const { return m_engine; }
    const COverviewRenderer& Renderer() const { return m_renderer; }
    link::CPacketReader& Reader() { return m_reader; }
    ITraceChannels& Traces() { return *m_traces; }
    QString Message() const { return m_message; }

  signals:
    void OpenChanged(bool open);
    void SettingsChanged();
    void MessageChanged(const QString& text);

  private:
    void StartReading();
    void StopReading();
    void ApplyToEngine();
    void SaveWindowState();
    void SetMessage(const QString& text);

    QPointer<link::CPacketPump> m_pump;
    std::unique_ptr<ITraceChannels> m_traces;
    link::CRingReader m_ring;
    link::CPacketReader m_reader{m_ring};
    COverviewEngine m_engine;
    COverviewRenderer m_renderer;
    Settings m_settings;
    QDockWidget* m_dock = nullptr;
    COverviewPanel* m_panel = nullptr;
    QTimer m_frame;
    bool m_open = false;
    bool m_reading = false;
    std::uint32_t m_selected = 0;
    QString m_message;
};

}  // namespace vq::overview
