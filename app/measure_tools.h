#pragma once
// Cursors, automatic measurements, exports and reference traces in the frame: the commands,
// the readout panel, the overlay over the display, and their settings. Everything starts off
// (unless the user's settings say otherwise); while it is off, the picture, the form and the
// capture are exactly as without it.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "app/scope_access.h"
#include "export/background_export.h"
#include "export/export_service.h"
#include "export/export_types.h"
#include "measure/cursor_model.h"
#include "measure/cursor_readout.h"
#include "measure/measure_service.h"
#include "measure/reference_trace.h"
#include "measure/snapshot_service.h"
#include "measure/span_statistics.h"

class QAction;
class QMainWindow;
class QMenu;
class QToolBar;
class COscilloscopeView;

namespace vq::display {
class CCursorOverlay;
}

namespace vq::remote {
class CArrivalClock;
}

namespace vq::app {

class CReadoutPanel;

class CMeasureTools : public QObject,
                      public measure::IMeasureService,
                      public exporting::IExportService,
                      public measure::ISnapshotService {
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
    bool CursorsOn() const override;
    bool MeasurementsOn() const;
    // Recomputes the readout and the measurements now.
    void Refresh() override;

    // File > Export.
    void ExportSweepCsv();
    void ExportHistoryCsv();
    void ExportHistoryWav();
    void ExportSpectrumCsv();
    void ExportDisplayPng();
    // View: reference traces.
    void TakeSnapshot() override;
    void ClearSnapshot() override;
    void SaveSnapshot();
    void LoadSnapshot();
    bool HasSnapshot() const;
    // The snapshot service: the commands after their dialogs.
    std::vector<measure::SnapshotInfo> SnapshotTraces() const override;
    std::optional<std::uint64_t> SaveSnapshotTo(const std::string& path) override;
    bool LoadSnapshotFrom(const std::string& path) override;

    // The File > Export commands as a script gives them: `path` instead of the file dialog,
    // `seconds` (history kinds; 0: all kept) instead of the question, and no progress dialog
    // (events are still handled meanwhile, so packets keep arriving). What the command would
    // report is reported the same way. None when nothing was written.
    using ExportKind = exporting::ExportKind;
    using ExportWritten = exporting::ExportWritten;
    std::optional<ExportWritten> ExportTo(ExportKind kind, const std::string& path, int seconds,
                                          exporting::CsvLayout layout) override;
    bool ExportInBackground(ExportKind kind, const std::string& path, int seconds,
                            exporting::CsvLayout layout, exporting::ExportDone done) override;
    // File > Export > CSV as a table: the header row first, for numpy and pandas (off: the
    // layout as it always was). Kept in the profile.
    bool CsvTable() const;
    void SetCsvTable(bool on);
    static constexpr int kMaxHistorySeconds = exporting::kMaxHistorySeconds;

    // What the readout and the measurements are computed from: each trace as the readout reads
    // it, and the crossing levels set in the panel as raw levels of each trace.
    static std::array<measure::ReadoutTrace, 2> ReadoutTraces(const ScopeState& s);
    std::array<measure::CrossingLevel, 2> CrossingLevels(const ScopeState& s) const override;

    // Asks how many seconds of history to export (0: all kept); none: cancelled. Tests replace
    // it; by default a small dialog asks.
    std::function<std::optional<int>()> askHistorySeconds;

    // The measurement service (the remote interface's way in).
    measure::CCursorModel& Cursors() override { return m_cursors; }
    ScopeState Scope() const override;
    std::array<measure::ReadoutTrace, 2> Readout(const ScopeState& s) const override {
        return ReadoutTraces(s);
    }
    void ShowCursors(bool on) override;
    void SetCursorTrace(std::uint32_t t) override;
    double Level(std::uint32_t t) const override;
    measure::Slope LevelSlope(std::uint32_t t) const override;
    void SetLevel(std::uint32_t t, double level, measure::Slope slope) override;

    // For tests.
    display::CCursorOverlay* Overlay() const { return m_overlay; }
    CReadoutPanel* Panel() const { return m_panel; }
    QAction* Action(const char* name) const;
    QToolBar* ToolBar() const { return m_toolBar; }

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
    // A save dialog offers a name with the channels, the time and `what` the file holds.
    std::string AskPath(const char* filter, const char* suffix, bool save,
                        const char* what = "") const;
    // The status bar says where an export went ("Exported 59900 rows to <path>"); nothing
    // when it was not written (a failure has said why already).
    void SayExported(const std::string& path, const std::optional<ExportWritten>& written,
                     const char* unit) const;
    // Runs `write`, with a progress dialog unless `quiet`; reports a failure. None when nothing
    // was written. While an export in the background is being started, a quiet one goes to a
    // thread of its own instead (`write` owns its copies).
    std::optional<ExportWritten> RunExport(const std::string& title, exporting::ExportJob write,
                                           bool quiet = false);
    // `filtered`: a trace with a display filter as drawn; else as recorded.
    std::optional<ExportWritten> WriteSweepCsv(const std::string& path, bool quiet, bool table,
                                               bool filtered = true);
    std::optional<ExportWritten> WriteHistory(ExportKind kind, const std::string& path, int seconds,
                                              bool quiet, bool table);
    std::optional<ExportWritten> WriteSpectrumCsv(const std::string& path, bool quiet, bool table);
    bool TableLayout(exporting::CsvLayout layout) const;
    // The table layout's note of when the first row's sample was taken in: the first row that
    // one of `spans` (trace t's rows over the history) holds a sample at. The clock runs from
    // the start while the table layout or the remote interface is on.
    void NoteFirstTakenIn(exporting::TraceExport& data,
                          const std::array<const measure::CTraceSpan*, 2>& spans);
    void KeepArrivalClock();
    std::optional<ExportWritten> WriteDisplayPng(const std::string& path);
    std::optional<ExportWritten> WriteSnapshot(const std::string& path, bool quiet);
    exporting::TraceExport HistoryExport(std::int64_t samples,
                                         std::array<std::vector<std::int32_t>, 2>& copies) const;
    void Report(const std::string& text) const;

    QMainWindow* m_frame;
    COscilloscopeView* m_view;
    QPointer<remote::CArrivalClock> m_clock;
    exporting::CBackgroundExports m_background;
    exporting::ExportDone m_backgroundDone;  // while ExportInBackground starts one
    bool m_backgroundStarted = false;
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
