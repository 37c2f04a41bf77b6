#pragma once
// Cursors, automatic measurements, exports and reference traces in the frame: the commands,
// the readout panel, the overlay over the display, and their settings. Everything starts off
// (unless the user's settings say otherwise); while it is off, the picture, the form and the
// capture are exactly as without it.
#include <QObject>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/scope_access.h"
#include "export/export_types.h"
#include "measure/cursor_model.h"
#include "measure/reference_trace.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class COscilloscopeView;

namespace vq::display {
class CCursorOverlay;
}

namespace vq::app {

class CReadoutPanel;

class CMeasureTools : public QObject {
    Q_OBJECT
  public:
    // Readout and measurements are refreshed at most this often.
    static constexpr int kRefreshMs = 250;

    // The commands go to the end of the File and View menus and to a toolbar of their own, so
    // that the frame's own commands and buttons stay exactly where they are.
    CMeasureTools(QMainWindow* frame, COscilloscopeView* view, QMenu* fileMenu, QMenu* viewMenu);
    ~CMeasureTools() override;

    void SetCursorsOn(bool on);
    void SetMeasurementsOn(bool on);
    bool CursorsOn() const;
    bool MeasurementsOn() const;
    // Recomputes the readout and the measurements now.
    void Refresh();

    // File > Export.
    void ExportSweepCsv();
    void ExportHistoryCsv();
    void ExportHistoryWav();
    void ExportSpectrumCsv();
    void ExportDisplayPng();
    // View: reference traces.
    void TakeSnapshot();
    void ClearSnapshot();
    void SaveSnapshot();
    void LoadSnapshot();
    bool HasSnapshot() const;

    // Asks how many seconds of history to export (0: all kept); none: cancelled. Tests replace
    // it; by default a small dialog asks.
    std::function<std::optional<int>()> askHistorySeconds;

    // For tests.
    measure::CCursorModel& Cursors() { return m_cursors; }
    display::CCursorOverlay* Overlay() const { return m_overlay; }
    CReadoutPanel* Panel() const { return m_panel; }
    QAction* Action(const char* name) const;
    QToolBar* ToolBar() const { return m_toolBar; }
    ScopeState Scope() const;

  private:
    void CreateCommands(QMenu* fileMenu, QMenu* viewMenu);
    void UpdatePanel();
    // Grows the window while the form beside the panel does not fit (at most `tries` times).
    void FitFormBesidePanel(int tries);
    void RefreshCursors(const ScopeState& s);
    void RefreshMeasurements(const ScopeState& s);
    void RefreshReferences(const ScopeState& s);
    void SaveSettings() const;
    void LoadSettings();
    std::string AskPath(const char* filter, const char* suffix, bool save) const;
    // Runs `write` with a progress dialog; reports a failure. True when written.
    bool RunExport(
        const std::string& title,
        const std::function<exporting::ExportResult(const exporting::ProgressFn&)>& write);
    exporting::TraceExport HistoryExport(std::int64_t samples,
                                         std::array<std::vector<std::int32_t>, 2>& copies) const;
    void Report(const std::string& text) const;

    QMainWindow* m_frame;
    COscilloscopeView* m_view;
    display::CCursorOverlay* m_overlay = nullptr;
    CReadoutPanel* m_panel = nullptr;
    QToolBar* m_toolBar = nullptr;
    QTimer m_refresh;
    measure::CCursorModel m_cursors;
    bool m_cursorsPlaced = false;
    int m_grownBy = 0;  // what showing the panel added to the window's width

    struct Reference {
        measure::ReferenceTrace trace;
        std::uint32_t channel = 0;
        std::string label;
        measure::PhysicalScale scale;  // what the values were scaled with
    };
    std::array<std::optional<Reference>, 2> m_reference;
    measure::TimeAxis m_referenceAxis;  // the axis the overlay's columns were made for
    std::array<std::int64_t, 2> m_referenceScales{};
    bool m_referenceFrequency = false;
};

}  // namespace vq::app
