/*
 * Adds cursors, automatic measurements, reference traces and file exports to the File and View
 * menus of the window, and keeps the readout panel and the cursor overlay in step with the view.
 * ReadScope turns the view's current state into a ScopeState; Refresh passes one such state to the
 * cursor, measurement and reference steps, so they agree with each other. The sweep, history,
 * spectrum and snapshot writers copy their data into a job first, then RunExport writes it behind
 * a progress dialog, quietly, or on a background thread. The checkable actions hold the on/off
 * state of cursors, measurements and table layout, so the commands must exist before the settings
 * are loaded.
 */
#include "app/measure_tools.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>

#include "app/readout_panel.h"
#include "display/cursor_overlay.h"
#include "display/frequency_analysis.h"
#include "export/csv_export.h"
#include "export/export_file.h"
#include "export/snapshot_csv.h"
#include "export/wav_export.h"
#include "measure/cursor_readout.h"
#include "measure/span_statistics.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "profile/sections.h"
#include "remote/arrival_clock.h"
#include "view/file_names.h"
#include "view/frame_interface.h"
#include "view/oscilloscope_view.h"
#include "view/tool_window_place.h"

namespace vq::app {

namespace {

constexpr const char* kCsvFilter = "CSV Files (*.csv)";
constexpr const char* kWavFilter = "WAV Files (*.wav)";
constexpr const char* kPngFilter = "PNG Images (*.png)";
// Bounds the row index taken from a loaded file, so one row with a far-off time cannot make the
// value vector grow without limit. The highest index accepted is 8999999.
constexpr std::int64_t kMaxSnapshotRows = 9000000;
constexpr const char* kProgram = "Oscilloscope 1.0";
constexpr int kToolBarHeight = 30;  // as tall as the frame's own bars
constexpr const char* kSweepInFrequencyMode =
    "Sweep as CSV exports the time display; use Spectrum as CSV in frequency mode.";

using vq::profile::CProfile;
using vq::profile::ProfileName;

// A copy of the span's samples with the span's offsets kept: the copy holds the available
// samples packed in order of offset.
struct SpanCopy {
    // The span refers to this vector by address, so a filled SpanCopy has to stay where it is:
    // after a copy or move the span would still point at the old object's vector.
    std::vector<std::int32_t> samples;
    measure::CTraceSpan span;
};

// Reusable for a filled target, as the old samples are cleared first. For a span of 5 offsets with
// samples at 2 to 4 only, the vector gets three values and the new span still finds them at
// offsets 2 to 4.
void CopySpan(const measure::CTraceSpan& from, SpanCopy& to) {
    to.samples.clear();
    to.samples.reserve(static_cast<std::size_t>(from.AvailableCount()));
    from.ForEach([&to](std::int32_t s) { to.samples.push_back(s); });
    to.span = from.Packed(&to.samples);
}

// Builds the measurement rows for the traces that are on; a trace that is off adds nothing.
// Statistics are taken over raw samples and converted to physical values afterwards, so the
// crossing levels passed in must already be in raw terms, as CrossingLevels returns them.
std::vector<measure::ReadoutLine> MeasurementLines(const ScopeState& s,
                                                   const std::array<measure::CrossingLevel, 2>& c) {
    std::vector<measure::ReadoutLine> lines;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        if (!tr.on) {
            continue;
        }
        const std::string name = exporting::TraceName(t);
        if (!tr.filter.empty()) {
            lines.push_back({name + " filter", tr.filter});  // the numbers are of what is drawn
        }
        const measure::SpanStatistics raw = measure::MeasureSpan(tr.measured, c[t]);
        // Ends this trace before the conversion, since a minimum or a mean of zero samples has no
        // meaning. The filter line, if there is one, stays above the "no samples" line.
        if (raw.count == 0) {
            lines.push_back({name, "no samples"});
            continue;
        }
        const measure::PhysicalStatistics p = measure::ToPhysical(raw, tr.scale);
        const double step = measure::StepSize(tr.scale);
        const auto v = [&](double x) { return measure::FormatValue(x, tr.unit, step); };
        lines.push_back({name + " min", v(p.min)});
        lines.push_back({name + " max", v(p.max)});
        lines.push_back({name + " p-p", v(p.peakToPeak)});
        lines.push_back({name + " mean", v(p.mean)});
        lines.push_back({name + " RMS", v(p.rms)});
        // A count of level crossings per second, so it bypasses the trace's unit and its step.
        lines.push_back({name + " rate", measure::FormatNumber(p.crossingRate, 2) + " /s"});
    }
    return lines;
}

}  // namespace

CMeasureTools::CMeasureTools(QMainWindow* frame, COscilloscopeView* view, QMenu* fileMenu,
                             QMenu* viewMenu)
    : QObject(frame), m_frame(frame), m_view(view) {
    m_overlay = new display::CCursorOverlay(&view->Disp());
    // The overlay asks for the geometry through this callback whenever it needs it, so a changed
    // axis needs no call from here. It works on the same m_cursors that Refresh reads, which is
    // why CursorsMoved only has to trigger a refresh.
    m_overlay->SetCursorSource(&m_cursors, [this] { return ReadScope(*m_view, false).geometry; });
    connect(m_overlay, &display::CCursorOverlay::CursorsMoved, this, [this] { Refresh(); });

    m_panel = new CReadoutPanel(frame);
    frame->addDockWidget(Qt::RightDockWidgetArea, m_panel);
    m_panel->hide();
    // The cursors take the new trace before Refresh runs, otherwise the readout would still be
    // computed for the old one.
    connect(m_panel, &CReadoutPanel::CursorTraceChanged, this, [this](std::uint32_t t) {
        m_cursors.SetTrace(t);
        m_overlay->update();
        Refresh();
        SaveSettings();
    });
    connect(m_panel, &CReadoutPanel::LevelsChanged, this, [this] {
        Refresh();
        SaveSettings();
    });

    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, [this] { Refresh(); });

    // A replaceable callback, so the question can be answered without a dialog. An empty result
    // means the user cancelled and the export stops, while 0 is a real answer meaning the whole
    // kept history. The number is remembered for next time only after OK.
    askHistorySeconds = [this]() -> std::optional<int> {
        bool ok = false;
        const int last = CProfile(ProfileName::Oscilloscope).Get(profile::kExportHistorySeconds);
        const int seconds = QInputDialog::getInt(
            m_frame, "Export History", "Seconds of history to export (0: all that is kept):", last,
            0, kMaxHistorySeconds, 1, &ok);
        if (!ok) {
            return std::nullopt;
        }
        CProfile(ProfileName::Oscilloscope).Set(profile::kExportHistorySeconds, seconds);
        return seconds;
    };

    // The order matters: LoadSettings switches cursors and measurements on through the actions
    // made here, and the check below reads the table action. The panel, the overlay and the timer
    // must exist by now too, as UpdatePanel uses them.
    CreateCommands(fileMenu, viewMenu);
    LoadSettings();
    // Arrival times can be noted only while samples come in, so the clock starts with the program
    // when a table export or remote control may ask for them later.
    if (CsvTable() || CProfile(ProfileName::Oscilloscope).Get(profile::kRemoteEnabled)) {
        KeepArrivalClock();
    }
}

CMeasureTools::~CMeasureTools() = default;

// Finds an action by its object name among the window's children and gives null if there is none.
// The names set in CreateCommands are therefore keys: after changing one there alone, CursorsOn,
// MeasurementsOn or CsvTable would simply report false.
QAction* CMeasureTools::Action(const char* name) const {
    return m_frame->findChild<QAction*>(QString::fromLatin1(name));
}

void CMeasureTools::CreateCommands(QMenu* fileMenu, QMenu* viewMenu) {
    // Makes a plain command whose slot takes no arguments; the checked flag that triggered carries
    // is dropped. The window is the parent, which is what lets Action find it.
    const auto make = [this](const char* name, const QString& text, const QString& tip,
                             void (CMeasureTools::*slot)()) {
        auto* a = new QAction(text, m_frame);
        a->setObjectName(QString::fromLatin1(name));
        a->setStatusTip(tip);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // File > Export, above the separator before Exit.
    auto* exportMenu = new QMenu("&Export", m_frame);
    exportMenu->addAction(make("exportSweepCsv", "&Sweep as CSV...",
                               "Save every sample of the sweep on the screen",
                               &CMeasureTools::ExportSweepCsv));
    exportMenu->addAction(make("exportHistoryCsv", "&History as CSV...",
                               "Save the kept history of both traces as text",
                               &CMeasureTools::ExportHistoryCsv));
    exportMenu->addAction(make("exportHistoryWav", "History as &WAV...",
                               "Save the kept history as 16-bit sound at 30000 Hz",
                               &CMeasureTools::ExportHistoryWav));
    exportMenu->addAction(make("exportSpectrumCsv", "S&pectrum as CSV...",
                               "Save the power spectrum of the shown frequency range",
                               &CMeasureTools::ExportSpectrumCsv));
    exportMenu->addAction(make("exportDisplayPng", "&Display as PNG...",
                               "Save the display picture as it is on the screen",
                               &CMeasureTools::ExportDisplayPng));
    exportMenu->addSeparator();
    auto* table = new QAction("CSV as a &table (header row first)", m_frame);
    table->setObjectName("exportCsvTable");
    table->setCheckable(true);
    // Set before the toggled connection below is made, so restoring the stored value does not
    // write it back. The constructor starts the clock for this case instead.
    table->setChecked(CProfile(ProfileName::Oscilloscope).Get(profile::kExportCsvTable));
    table->setStatusTip(
        "Write CSV files that numpy and pandas read as they are, with the time of the first "
        "sample");
    connect(table, &QAction::toggled, this, [this](bool on) {
        CProfile(ProfileName::Oscilloscope).Set(profile::kExportCsvTable, on);
        // Switching the table layout off leaves a running clock alone, so the times it has
        // gathered stay usable if the option is switched on again.
        if (on) {
            KeepArrivalClock();
        }
    });
    exportMenu->addAction(table);
    const QList<QAction*> fileActions = fileMenu->actions();
    // Each separator found replaces the one before, so the last in the menu wins. If the menu has
    // none, this stays null and Qt puts the submenu at the end.
    QAction* before = nullptr;
    for (QAction* a : fileActions) {
        if (a->isSeparator()) {
            before = a;
        }
    }
    fileMenu->insertMenu(before, exportMenu);

    viewMenu->addSeparator();
    auto* cursors = new QAction("&Cursors", m_frame);
    cursors->setObjectName("viewCursors");
    cursors->setCheckable(true);
    cursors->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    cursors->setStatusTip("Show or hide the time and level cursors");
    cursors->setToolTip("Cursors");
    // The action already has its new state when this runs, so SetCursorsOn does not touch it
    // again, and SaveSettings, which reads the actions, stores the new state.
    connect(cursors, &QAction::toggled, this, [this](bool on) {
        SetCursorsOn(on);
        SaveSettings();
    });
    viewMenu->addAction(cursors);
    auto* measurements = new QAction("&Measurements", m_frame);
    measurements->setObjectName("viewMeasurements");
    measurements->setCheckable(true);
    measurements->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    measurements->setStatusTip("Show or hide the automatic measurements");
    connect(measurements, &QAction::toggled, this, [this](bool on) {
        SetMeasurementsOn(on);
        SaveSettings();
    });
    viewMenu->addAction(measurements);
    viewMenu->addSeparator();
    QAction* snapshot = make("viewSnapshot", "S&napshot",
                             "Keep the current sweep as a reference under the live traces",
                             &CMeasureTools::TakeSnapshot);
    snapshot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    snapshot->setToolTip("Snapshot");
    viewMenu->addAction(snapshot);
    viewMenu->addAction(make("viewClearSnapshot", "C&lear Snapshot", "Remove the reference",
                             &CMeasureTools::ClearSnapshot));
    viewMenu->addAction(make("viewSaveSnapshot", "Sa&ve Snapshot as CSV...",
                             "Save the reference in the export format",
                             &CMeasureTools::SaveSnapshot));
    viewMenu->addAction(make("viewLoadSnapshot", "L&oad Snapshot...",
                             "Show a saved sweep as the reference", &CMeasureTools::LoadSnapshot));

    m_toolBar = new QToolBar(m_frame);
    m_toolBar->setObjectName("measureToolbar");
    m_toolBar->setWindowTitle("Measure");
    m_toolBar->setFocusPolicy(Qt::NoFocus);
    m_toolBar->setIconSize(QSize(16, 15));
    m_toolBar->setFixedHeight(kToolBarHeight);
    // The bar shares its actions with the View menu, so both places run the same handlers and
    // there is one checked state to keep.
    m_toolBar->addAction(cursors);
    m_toolBar->addAction(snapshot);
    m_frame->addToolBar(Qt::TopToolBarArea, m_toolBar);
}

bool CMeasureTools::CursorsOn() const {
    const QAction* a = Action("viewCursors");
    return a != nullptr && a->isChecked();
}

bool CMeasureTools::MeasurementsOn() const {
    const QAction* a = Action("viewMeasurements");
    return a != nullptr && a->isChecked();
}

// Applies the cursor state without saving it. The toggled handler and LoadSettings both end up
// here; ShowCursors goes through the action instead, so that the choice is stored as well.
void CMeasureTools::SetCursorsOn(bool on) {
    if (QAction* a = Action("viewCursors"); a != nullptr && a->isChecked() != on) {
        // With signals on, setChecked would call the toggled handler, which calls this method
        // again and saves. During LoadSettings that save would store measurements as off, because
        // they are restored only after the cursors.
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
    // The cursors get starting positions from the display the first time they are shown. Later
    // they reappear where they were left, even after being hidden.
    if (on && !m_cursorsPlaced) {
        m_cursors.Reset(ReadScope(*m_view).geometry);
        m_cursorsPlaced = true;
    }
    m_overlay->SetCursorsShown(on);
    UpdatePanel();
}

void CMeasureTools::SetMeasurementsOn(bool on) {
    if (QAction* a = Action("viewMeasurements"); a != nullptr && a->isChecked() != on) {
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
    UpdatePanel();
}

// Works out the whole panel state from the two actions, so it can be called after either changes.
// The panel stays up while at least one section is on, and the refresh timer runs just as long.
void CMeasureTools::UpdatePanel() {
    const bool cursors = CursorsOn();
    const bool measurements = MeasurementsOn();
    m_panel->ShowCursorSection(cursors);
    m_panel->ShowMeasurementSection(measurements);
    const bool show = cursors || measurements;
    // Unlike isVisible, isVisibleTo does not depend on the window itself being shown, so the
    // comparison also holds while settings are restored in the constructor, before the window
    // appears.
    if (show != m_panel->isVisibleTo(m_frame)) {
        // The window grows by the panel's width, so the form beside it keeps its size.
        const bool resizable = !m_frame->isMaximized() && !m_frame->isFullScreen();
        if (show) {
            m_panel->setVisible(true);
        } else {
            m_panel->setVisible(false);
            // Takes back exactly what FitFormBesidePanel added over its passes. Growth of 180 and
            // then 17 pixels gives m_grownBy 197, and hiding the panel makes the window 197
            // narrower; a width the user chose in between is reduced by the same amount.
            if (resizable && m_grownBy > 0) {
                m_frame->resize(m_frame->width() - m_grownBy, m_frame->height());
            }
            // Cleared even when a maximized or full-screen window was not narrowed, so a later
            // hide cannot take the same growth off twice.
            m_grownBy = 0;
        }
    }
    if (show && !m_frame->isMaximized() && !m_frame->isFullScreen()) {
        // Once the layout has settled (a section shown or hidden changes the panel's width):
        // the window grows until the form fits again.
        QTimer::singleShot(0, this, [this] { FitFormBesidePanel(4); });
    }
    // The direct Refresh fills the panel at once instead of leaving old lines up until the first
    // timer tick.
    if (show) {
        m_refresh.start();
        Refresh();
    } else {
        m_refresh.stop();
    }
}

// Widens the window until the form in the scroll area needs no scrolling, one step per call. A
// form 640 wide in a viewport of 460 with a vertical bar of 17 is short by 180 + 17 = 197 pixels.
// The panel may have been hidden between the timer being set and this call, hence the visibility
// test. The number of tries bounds the growth if the layout does not settle.
void CMeasureTools::FitFormBesidePanel(int tries) {
    auto* scroll = qobject_cast<QScrollArea*>(m_frame->centralWidget());
    if (scroll == nullptr || scroll->widget() == nullptr || !m_panel->isVisible()) {
        return;
    }
    // A horizontal scroll bar takes height and brings the vertical one: make room for both.
    const int missing =
        std::max(0, scroll->widget()->width() - scroll->viewport()->width()) +
        (scroll->verticalScrollBar()->isVisible() ? scroll->verticalScrollBar()->width() : 0);
    if (missing <= 0) {
        return;
    }
    const QScreen* screen = m_frame->screen();
    // With a screen 1366 wide, a window of 1250 that is short by 197 would need 1447, so the panel
    // floats. A panel that floats already takes no width from the form, and this branch is skipped
    // for it.
    if (screen != nullptr && !m_panel->isFloating() &&
        m_frame->frameGeometry().width() + missing > screen->availableGeometry().width()) {
        // Wider than the screen, the window would leave the controls beyond its right edge:
        // the panel floats beside the window instead, and the window keeps its size.
        m_panel->setFloating(true);
        // A floating panel gives its room back to the form, so earlier growth is undone here.
        // Zeroing the amount keeps UpdatePanel from subtracting it again when the panel is hidden.
        if (m_grownBy > 0) {
            m_frame->resize(m_frame->width() - m_grownBy, m_frame->height());
            m_grownBy = 0;
        }
        // Already wider than the screen (a small one): as much of it on the screen as fits.
        const QPoint kept =
            view::KeptOnScreen(m_frame->frameGeometry(), screen->availableGeometry());
        // Moves the window to the left only and keeps its height on the screen; a correction to
        // the right or in the vertical is ignored.
        if (kept.x() < m_frame->frameGeometry().x()) {
            m_frame->move(kept.x(), m_frame->frameGeometry().y());
        }
        view::PlaceToolWindow(m_panel, m_frame);
        return;
    }
    // Added up rather than set, since several passes can each widen the window and UpdatePanel has
    // to take back the sum.
    m_grownBy += missing;
    m_frame->resize(m_frame->width() + missing, m_frame->height());
    // Grown at the screen's right edge, the window would take the controls off the screen.
    if (screen != nullptr) {
        const QPoint kept =
            view::KeptOnScreen(m_frame->frameGeometry(), screen->availableGeometry());
        if (kept.x() < m_frame->frameGeometry().x()) {
            m_frame->move(kept.x(), m_frame->frameGeometry().y());
        }
    }
    // The new size reaches the viewport and its scroll bars once events have been handled, so the
    // next measurement waits for the event loop. A pass that finds nothing missing ends the chain
    // early.
    if (tries > 1) {
        QTimer::singleShot(0, this, [this, tries] { FitFormBesidePanel(tries - 1); });
    }
}

ScopeState CMeasureTools::Scope() const {
    return ReadScope(*m_view);
}

// Runs on each timer tick and after cursor, trace or level changes. The state is read once and
// shared, so the cursor lines and the measurements describe the same moment. References are
// brought up to date even when cursors and measurements are both off.
void CMeasureTools::Refresh() {
    const ScopeState s = ReadScope(*m_view);
    if (CursorsOn()) {
        RefreshCursors(s);
        m_overlay->update();
    }
    if (MeasurementsOn()) {
        RefreshMeasurements(s);
    }
    RefreshReferences(s);
}

// Traces that are off are kept in the array with their flag cleared, so an index remains the trace
// number for the readout functions.
std::array<measure::ReadoutTrace, 2> CMeasureTools::ReadoutTraces(const ScopeState& s) {
    std::array<measure::ReadoutTrace, 2> traces;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        traces[t] = {tr.on,       exporting::TraceName(t), tr.scale, tr.unit, tr.screen,
                     tr.spectrum, tr.spectrumPower};
    }
    return traces;
}

// Goes through the action with its signals on, so the cursors are shown and the setting saved as
// if the user had clicked. If the action is already in that state, toggled is not emitted and
// nothing happens.
void CMeasureTools::ShowCursors(bool on) {
    if (QAction* a = Action("viewCursors")) {
        a->setChecked(on);
    }
}

void CMeasureTools::SetCursorTrace(std::uint32_t t) {
    m_panel->SetCursorTrace(t);
}

double CMeasureTools::Level(std::uint32_t t) const {
    return m_panel->Level(t);
}

measure::Slope CMeasureTools::LevelSlope(std::uint32_t t) const {
    return m_panel->LevelSlope(t);
}

void CMeasureTools::SetLevel(std::uint32_t t, double level, measure::Slope slope) {
    m_panel->SetLevel(t, level, slope);
}

// Turns the levels typed in the panel into raw crossing levels. The panel's number is in the
// displayed unit, so it is divided down to the record's unit first: if the display shows 1000
// units per record unit, a level of 250 becomes 0.25 before the trace's scale is applied.
std::array<measure::CrossingLevel, 2> CMeasureTools::CrossingLevels(const ScopeState& s) const {
    std::array<measure::CrossingLevel, 2> crossing;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        // A factor of 0 counts as 1, which avoids a division by zero and leaves the level as
        // typed.
        const double perRecord = tr.unit.perRecordUnit == 0 ? 1 : tr.unit.perRecordUnit;
        crossing[t] = measure::CrossingForPhysical(m_panel->Level(t) / perRecord,
                                                   m_panel->LevelSlope(t), tr.scale);
    }
    return crossing;
}

void CMeasureTools::RefreshCursors(const ScopeState& s) {
    const std::array<measure::ReadoutTrace, 2> traces = ReadoutTraces(s);
    // The same cursors are read against the spectra here and against the samples in time mode.
    // Filter names are added in time mode only.
    if (s.frequencyMode) {
        m_panel->SetCursorLines(measure::FormatFrequencyReadout(
            measure::ComputeFrequencyReadout(m_cursors, s.geometry, traces), traces));
    } else {
        std::vector<measure::ReadoutLine> lines = measure::FormatTimeReadout(
            measure::ComputeTimeReadout(m_cursors, s.geometry, traces), traces);
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (s.traces[t].on && !s.traces[t].filter.empty()) {
                lines.push_back({exporting::TraceName(t) + " filter", s.traces[t].filter});
            }
        }
        m_panel->SetCursorLines(lines);
    }
}

void CMeasureTools::RefreshMeasurements(const ScopeState& s) {
    // Done ahead of the mode test, so the level fields carry the units of the current channels in
    // frequency mode too, where no measurements are made.
    for (std::uint32_t t = 0; t < 2; ++t) {
        m_panel->SetLevelUnit(t, QString::fromStdString(s.traces[t].unit.text));
    }
    const std::array<measure::CrossingLevel, 2> crossing = CrossingLevels(s);
    if (s.frequencyMode) {
        m_panel->SetMeasurementLines({{"Measurements", "in time mode only"}});
        return;
    }
    m_panel->SetMeasurementLines(MeasurementLines(s, crossing));
}

// Redraws the references only when something they depend on has changed, as this runs on every
// refresh and the column calculation covers the whole snapshot. The mode, the time axis and the
// two scales of the last drawing serve as the key. TakeSnapshot and LoadSnapshotFrom reset the
// stored axis to force a rebuild when the data itself changes.
void CMeasureTools::RefreshReferences(const ScopeState& s) {
    if (!HasSnapshot()) {
        return;
    }
    // The columns depend on the time axis and on the scale of the trace's channel class.
    std::array<std::int64_t, 2> scales{};
    for (std::uint32_t t = 0; t < 2; ++t) {
        // Packs two scale limits into one number for comparison: digMax 2047 and anaMax 500 give
        // 2047 * 65536 + 500 = 134152692. Widening digMax first keeps the product from overflowing
        // int. Different pairs stay distinct as long as anaMax keeps within a range of 65536
        // values.
        scales[t] = std::int64_t{s.traces[t].scale.digMax} * 65536 + s.traces[t].scale.anaMax;
    }
    const bool same = m_referenceFrequency == s.frequencyMode &&
                      m_referenceAxis == s.geometry.time && m_referenceScales == scales;
    if (same) {
        return;
    }
    m_referenceFrequency = s.frequencyMode;
    m_referenceAxis = s.geometry.time;
    m_referenceScales = scales;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // An empty set removes what the overlay drew for this trace. In frequency mode the stored
        // references are kept, and the change of mode in the key brings them back on return to the
        // time display.
        if (!m_reference[t] || s.frequencyMode) {
            m_overlay->SetReference(t, {});
            continue;
        }
        // The values are drawn with the scale the trace has now, in its unit.
        const Reference& r = *m_reference[t];
        measure::ReferenceTrace ref = r.trace;
        // Converts a copy, so the snapshot keeps the unit it was taken in and repeated unit
        // changes do not pile up rounding errors. With a factor of 1000, a stored 0.25 is drawn as
        // 250. Without a known factor between the two units the numbers are used unchanged.
        if (const auto f = measure::UnitFactor(r.scale.unit, s.traces[t].scale.unit);
            f && *f != 1) {
            for (double& v : ref.physical) {
                v *= *f;
            }
        }
        m_overlay->SetReference(t,
                                measure::ReferenceColumns(ref, s.geometry.time, s.traces[t].scale));
    }
}

bool CMeasureTools::HasSnapshot() const {
    return m_reference[0].has_value() || m_reference[1].has_value();
}

// Replaces the snapshot as a whole: a trace that is off now loses its earlier reference, so two
// moments do not mix. The samples are frozen as physical values together with the scale they had,
// which lets them be redrawn after the channel's scale changes.
void CMeasureTools::TakeSnapshot() {
    const ScopeState s = ReadScope(*m_view);
    if (s.frequencyMode) {
        Report("A snapshot is taken of the time display.");
        return;
    }
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        if (tr.on) {
            m_reference[t] =
                Reference{measure::FreezeSpan(tr.screen, tr.scale), tr.channel, tr.label, tr.scale};
        } else {
            m_reference[t].reset();
        }
    }
    m_referenceAxis = {};  // columns are rebuilt for the current axis
    RefreshReferences(s);
}

void CMeasureTools::ClearSnapshot() {
    m_reference[0].reset();
    m_reference[1].reset();
    // The overlay is cleared directly because RefreshReferences returns at once when there is no
    // snapshot.
    m_overlay->ClearReferences();
}

// Returns an empty path when nothing was chosen, which callers take as a silent cancel. For a
// save, the suggested name is built from the channels of the traces that are on, leaving out
// channel number 0; for a load there is no suggestion.
std::string CMeasureTools::AskPath(const char* filter, const char* suffix, bool save,
                                   const char* what) const {
    platform::FileDialogRequest request;
    request.save = save;
    request.filter = filter;
    request.defaultSuffix = suffix;
    request.owner = m_frame;
    if (save) {
        const ScopeState s = ReadScope(*m_view);
        std::vector<std::uint32_t> channels;
        for (const ScopeTrace& tr : s.traces) {
            if (tr.on && tr.channel != 0) {
                channels.push_back(tr.channel);
            }
        }
        request.suggestedName =
            view::SuggestedFileName(channels, what, suffix, QDateTime::currentDateTime());
    }
    return platform::FileDialog(request);
}

// Says nothing for an empty result, because the user has cancelled or has already seen the error.
// A null unit leaves out the count, as for the picture; otherwise the text reads like "Exported
// 30000 rows to sweep.csv".
void CMeasureTools::SayExported(const std::string& path, const std::optional<ExportWritten>& w,
                                const char* unit) const {
    if (!w) {
        return;
    }
    // The window is held as a plain QMainWindow, so the cast finds out whether it has a status
    // text to set. A window without one just shows no message.
    if (auto* frame = dynamic_cast<view::CViewFrame*>(m_frame)) {
        QString text = QStringLiteral("Exported ");
        if (unit != nullptr) {
            text += QStringLiteral("%1 %2 ").arg(w->rows).arg(QString::fromUtf8(unit));
        }
        frame->SetStatusText(text + QStringLiteral("to ") + QString::fromStdString(path));
    }
}

void CMeasureTools::Report(const std::string& text) const {
    platform::MessageRequest request;
    request.text = text;
    request.caption = platform::kAppName;
    request.icon = platform::MessageIcon::Error;
    request.owner = m_frame;
    platform::MessageBox(request);
}

// Runs a write job in one of three ways: on the background exporter if a callback is waiting, in
// place with the user's input held back if quiet, or behind a progress dialog. An empty result
// stands for a failure, a cancel or a background start; ExportInBackground tells the last from the
// others by m_backgroundStarted.
std::optional<CMeasureTools::ExportWritten> CMeasureTools::RunExport(const std::string& title,
                                                                     exporting::ExportJob write,
                                                                     bool quiet) {
    exporting::ExportResult r;
    if (quiet && m_backgroundDone) {
        m_backgroundStarted = true;
        // Moving the callback out empties m_backgroundDone, so a later quiet export does not
        // report to it by mistake.
        m_background.Run(std::move(write), [done = std::exchange(m_backgroundDone, nullptr)](
                                               const exporting::ExportResult& result) {
            exporting::ExportOutcome outcome;
            if (result.Ok()) {
                outcome.written = ExportWritten{result.rows, result.clipped};
            } else {
                // A cancelled export has no error text, so one is supplied. The callback thus gets
                // either a written count or a non-empty reason.
                outcome.error =
                    result.error.empty() ? std::string("the export was cancelled") : result.error;
            }
            done(outcome);
        });
        return std::nullopt;
    }
    if (quiet) {
        // The data were copied before: packets keep arriving while a long export runs; the
        // user's input waits, as the modal dialog would make it.
        r = write([](std::uint64_t, std::uint64_t) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            return true;
        });
    } else {
        QProgressDialog progress(QString::fromStdString(title), "Cancel", 0, 1000, m_frame);
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        // By default Qt resets and hides the dialog once the value reaches its maximum. The writer
        // may still have work to do after reporting its last row, so closing is left to the call
        // below.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        // The data were copied before: packets may keep arriving while the dialog runs events.
        r = write([&progress](std::uint64_t done, std::uint64_t total) {
            // Progress is counted in thousandths: 1500 of 9000 rows gives 166. Multiplying before
            // dividing keeps the integer division from giving 0 until the end, and an empty job
            // shows as complete instead of dividing by zero.
            progress.setValue(total == 0 ? 1000 : static_cast<int>(done * 1000 / total));
            QCoreApplication::processEvents();
            return !progress.wasCanceled();
        });
        progress.close();
    }
    if (r.status == exporting::ExportResult::Status::Failed) {
        Report(r.error);
        return std::nullopt;
    }
    // What is left after a failure is a cancel, which the user asked for, so there is no message.
    if (!r.Ok()) {
        return std::nullopt;
    }
    return ExportWritten{r.rows, r.clipped};
}

// True means the callback will be called later with the outcome; false means the export was
// refused and the callback is dropped uncalled. It reaches RunExport through m_backgroundDone,
// because the Write methods in between take no callback.
bool CMeasureTools::ExportInBackground(ExportKind kind, const std::string& path, int seconds,
                                       exporting::CsvLayout layout, exporting::ExportDone done) {
    // The copy is taken here; RunExport hands the writing to a thread.
    m_backgroundDone = std::move(done);
    m_backgroundStarted = false;
    const std::optional<ExportWritten> now = ExportTo(kind, path, seconds, layout);
    if (m_backgroundStarted) {
        return true;
    }
    // Taken back when RunExport did not use it, so that it cannot be picked up by the next quiet
    // export.
    exporting::ExportDone finished = std::exchange(m_backgroundDone, nullptr);
    if (!now) {
        return false;  // refused, and said so
    }
    // Written at once (the picture): answered from the event loop all the same.
    QMetaObject::invokeMethod(
        this,
        [finished = std::move(finished), w = *now] {
            finished({w, {}});
        },
        Qt::QueuedConnection);
    return true;
}

// Entry for exports without dialogs: the path and options come from the caller and the writers run
// quietly. Seconds are clamped, so -5 becomes 0 and asks for all that is kept. The layout has no
// effect on the picture or on sound.
std::optional<CMeasureTools::ExportWritten> CMeasureTools::ExportTo(ExportKind kind,
                                                                    const std::string& path,
                                                                    int seconds,
                                                                    exporting::CsvLayout layout) {
    const bool table = TableLayout(layout);
    switch (kind) {
        case ExportKind::SweepCsv:
            return WriteSweepCsv(path, true, table);
        case ExportKind::SweepCsvRaw:
            return WriteSweepCsv(path, true, table, false);
        case ExportKind::HistoryCsv:
        case ExportKind::HistoryWav:
            return WriteHistory(kind, path, std::clamp(seconds, 0, kMaxHistorySeconds), true,
                                table);
        case ExportKind::SpectrumCsv:
            return WriteSpectrumCsv(path, true, table);
        case ExportKind::DisplayPng:
            return WriteDisplayPng(path);
    }
    return std::nullopt;
}

void CMeasureTools::ExportSweepCsv() {
    // Checked before the file dialog, so the user does not pick a name for nothing. WriteSweepCsv
    // checks again, as ExportTo calls it directly and the mode can change while the dialog is
    // open.
    if (ReadScope(*m_view).frequencyMode) {
        Report(kSweepInFrequencyMode);
        return;
    }
    const std::string path = AskPath(kCsvFilter, "csv", true, "sweep");
    if (!path.empty()) {
        SayExported(path, WriteSweepCsv(path, false, CsvTable()), "rows");
    }
}

// Writes the sweep as drawn, or the samples before the filter when filtered is false. Everything
// is copied from the view before RunExport handles events, so arriving packets do not alter rows
// still to be written.
std::optional<CMeasureTools::ExportWritten> CMeasureTools::WriteSweepCsv(const std::string& path,
                                                                         bool quiet, bool table,
                                                                         bool filtered) {
    const ScopeState s = ReadScope(*m_view);
    if (s.frequencyMode) {
        Report(kSweepInFrequencyMode);
        return std::nullopt;
    }
    // The copies and what refers to them live with the job, which may outlive this call.
    struct Job {
        std::array<SpanCopy, 2> copies;
        exporting::TraceExport data;
    };
    auto job = std::make_shared<Job>();
    exporting::TraceExport& data = job->data;
    data.program = kProgram;
    data.content = exporting::TraceContent::Sweep;
    data.start = s.sweepStart;
    data.historyLength = s.historyLength;
    data.filtered = filtered;
    data.table = table;
    // Uses the view's own spans and not the packed copies, because the arrival time is looked up
    // by index into the history.
    NoteFirstTakenIn(data, {s.traces[0].on ? &s.traces[0].screen : nullptr,
                            s.traces[1].on ? &s.traces[1].screen : nullptr});
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        if (tr.on) {
            data.filters[t] = tr.filter;
            CopySpan(filtered ? tr.screen : tr.rawScreen, job->copies[t]);
            data.traces.push_back({t, tr.channel, tr.label, tr.scale, job->copies[t].span});
            // Noted only for a sweep made of more than one piece. The parts come from the
            // unfiltered span even when filtered samples are exported.
            if (tr.rawScreen.Parts().size() > 1) {
                data.historyParts[t] = tr.rawScreen.Parts();
            }
        }
    }
    // Refused before any writer runs, so no file is created or replaced when there is nothing to
    // export.
    if (data.traces.empty()) {
        Report("No trace is switched on.");
        return std::nullopt;
    }
    return RunExport(
        "Exporting the sweep...",
        [job, path](const exporting::ProgressFn& p) {
            return exporting::WriteTraceCsv(path, job->data, p);
        },
        quiet);
}

// Fills the caller's vectors and returns an export whose spans point into them, so the vectors
// must stay alive and in place for as long as the result is used. WriteHistory keeps both in one
// shared job for this reason.
exporting::TraceExport CMeasureTools::HistoryExport(
    std::int64_t samples, std::array<std::vector<std::int32_t>, 2>& copies) const {
    const ScopeState s = ReadScope(*m_view);
    exporting::TraceExport data;
    data.program = kProgram;
    data.content = exporting::TraceContent::History;
    data.historyLength = s.historyLength;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        if (!tr.on) {
            continue;
        }
        copies[t] = CopyHistory(*m_view, t, samples);
        // There may be fewer samples than asked for. With a history of 90000 and 30000 copied, the
        // first exported row has history index 60000.
        const auto n = static_cast<std::int64_t>(copies[t].size());
        data.start = s.historyLength - n;
        data.traces.push_back(
            {t, tr.channel, tr.label, tr.scale, measure::CTraceSpan(&copies[t], 0, n)});
    }
    return data;
}

void CMeasureTools::ExportHistoryCsv() {
    // Without a callback nobody is asked and the whole kept history is exported.
    const std::optional<int> seconds = askHistorySeconds ? askHistorySeconds() : 0;
    if (!seconds) {
        return;
    }
    const std::string path = AskPath(kCsvFilter, "csv", true, "history");
    if (!path.empty()) {
        SayExported(path, WriteHistory(ExportKind::HistoryCsv, path, *seconds, false, CsvTable()),
                    "rows");
    }
}

void CMeasureTools::ExportHistoryWav() {
    const std::optional<int> seconds = askHistorySeconds ? askHistorySeconds() : 0;
    if (!seconds) {
        return;
    }
    const std::string path = AskPath(kWavFilter, "wav", true, "history");
    if (!path.empty()) {
        SayExported(path, WriteHistory(ExportKind::HistoryWav, path, *seconds, false, false),
                    "frames");
    }
}

std::optional<CMeasureTools::ExportWritten> CMeasureTools::WriteHistory(ExportKind kind,
                                                                        const std::string& path,
                                                                        int seconds, bool quiet,
                                                                        bool table) {
    struct Job {
        std::array<std::vector<std::int32_t>, 2> copies;
        exporting::TraceExport data;
    };
    auto job = std::make_shared<Job>();
    // Seconds are widened to 64 bits before the multiplication, so a long history cannot overflow
    // int.
    job->data = HistoryExport(std::int64_t{seconds} * measure::kSampleRate, job->copies);
    // The table layout concerns text only, so it is dropped for sound and the time lookup below is
    // skipped as well.
    job->data.table = table && kind == ExportKind::HistoryCsv;
    // The copies start at index 0 and no longer know their place in the history. A one-sample span
    // over the view's history therefore stands for the first row when its arrival time is looked
    // up.
    if (job->data.table && !job->data.traces.empty()) {
        // Row 0 is history index `start` on every trace.
        const measure::CTraceSpan rows(&m_view->Model().m_history[0], job->data.start, 1);
        NoteFirstTakenIn(job->data, {&rows, nullptr});
    }
    if (job->data.traces.empty()) {
        Report("No trace is switched on.");
        return std::nullopt;
    }
    const bool wav = kind == ExportKind::HistoryWav;
    return RunExport(
        "Exporting the history...",
        [job, path, wav](const exporting::ProgressFn& p) {
            return wav ? exporting::WriteTraceWav(path, job->data, p)
                       : exporting::WriteTraceCsv(path, job->data, p);
        },
        quiet);
}

void CMeasureTools::ExportSpectrumCsv() {
    const std::string path = AskPath(kCsvFilter, "csv", true, "spectrum");
    if (!path.empty()) {
        SayExported(path, WriteSpectrumCsv(path, false, CsvTable()), "rows");
    }
}

// Takes the traces that are on and have a computed spectrum; the others are left out. The powers
// are copied into the job, since the view's own values can be replaced by new packets during the
// write.
std::optional<CMeasureTools::ExportWritten> CMeasureTools::WriteSpectrumCsv(const std::string& path,
                                                                            bool quiet,
                                                                            bool table) {
    const ScopeState s = ReadScope(*m_view);
    struct Job {
        std::array<std::vector<double>, 2> copies;
        exporting::SpectrumExport data;
    };
    auto job = std::make_shared<Job>();
    exporting::SpectrumExport& data = job->data;
    data.program = kProgram;
    data.axis = s.geometry.frequency;
    data.frequencyMode = s.frequencyMode;
    // Stored with the powers because they were taken through a window, and its power sum is needed
    // to relate them to the signal.
    data.windowPowerSum = vq::display::HammingPowerSum();
    data.table = table;
    for (std::uint32_t t = 0; t < 2; ++t) {
        const ScopeTrace& tr = s.traces[t];
        if (tr.on && tr.spectrumPower != nullptr) {
            data.filters[t] = tr.filter;
            job->copies[t] = *tr.spectrumPower;
            data.traces.push_back({t, tr.channel, tr.label, &job->copies[t], tr.scale});
        }
    }
    return RunExport(
        "Exporting the spectrum...",
        [job, path](const exporting::ProgressFn& p) {
            return exporting::WriteSpectrumCsv(path, job->data, p);
        },
        quiet);
}

void CMeasureTools::ExportDisplayPng() {
    const std::string path = AskPath(kPngFilter, "png", true, "display");
    if (!path.empty()) {
        SayExported(path, WriteDisplayPng(path), nullptr);
    }
}

std::optional<CMeasureTools::ExportWritten> CMeasureTools::WriteDisplayPng(
    const std::string& path) {
    // Encoded first, then written whole or not at all (the old file stays on a full disk).
    const QImage image = m_overlay->Composed();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        Report("Unable to write \"" + path + "\": the picture could not be encoded.");
        return std::nullopt;
    }
    const std::string error = exporting::WriteWholeFile(
        path, std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    if (!error.empty()) {
        Report(error);
        return std::nullopt;
    }
    // A picture has no rows, so the counts stay at their defaults; the value only says that the
    // file was written.
    return ExportWritten{};
}

void CMeasureTools::SaveSnapshot() {
    if (!HasSnapshot()) {
        Report("There is no snapshot to save.");
        return;
    }
    const std::string path = AskPath(kCsvFilter, "csv", true, "snapshot");
    if (!path.empty()) {
        WriteSnapshot(path, false);
    }
}

// The save without a dialog: gives the number of rows written, or nothing if there is no snapshot
// or the write fails.
std::optional<std::uint64_t> CMeasureTools::SaveSnapshotTo(const std::string& path) {
    if (!HasSnapshot()) {
        Report("There is no snapshot to save.");
        return std::nullopt;
    }
    const std::optional<ExportWritten> written = WriteSnapshot(path, true);
    return written ? std::optional<std::uint64_t>(written->rows) : std::nullopt;
}

std::optional<CMeasureTools::ExportWritten> CMeasureTools::WriteSnapshot(const std::string& path,
                                                                         bool quiet) {
    // Written from a copy: events are handled while it is written, and a call among them may
    // take or clear the snapshot.
    struct Job {
        std::array<std::vector<double>, 2> copies;
        exporting::TraceExport data;
    };
    auto job = std::make_shared<Job>();
    job->data.program = kProgram;
    // Snapshots have no layout argument, so the menu's table option decides on both ways of
    // saving.
    job->data.table = CsvTable();
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (const auto& r = m_reference[t]) {
            job->copies[t] = r->trace.physical;
            // A snapshot holds physical values and no raw samples, so the span is left empty and
            // the values are passed through the pointer to the job's copy.
            job->data.traces.push_back({t, r->channel, r->label, r->scale, {}, &job->copies[t]});
        }
    }
    const std::optional<ExportWritten> written = RunExport(
        "Saving the snapshot...",
        [job, path](const exporting::ProgressFn& p) {
            return exporting::WriteTraceCsv(path, job->data, p);
        },
        quiet);
    SayExported(path, written, "rows");
    return written;
}

void CMeasureTools::LoadSnapshot() {
    const std::string path = AskPath(kCsvFilter, "csv", false);
    if (!path.empty()) {
        LoadSnapshotFrom(path);
    }
}

// Reads the file completely before changing anything, so a file that cannot be read leaves the
// present snapshot in place. A successful load replaces both references, and a trace missing from
// the file ends up without one.
bool CMeasureTools::LoadSnapshotFrom(const std::string& path) {
    std::string error;
    const std::optional<exporting::Snapshot> snap = exporting::LoadSnapshotCsv(path, &error);
    if (!snap) {
        Report(error);
        return false;
    }
    const ScopeState s = ReadScope(*m_view);
    std::array<std::optional<Reference>, 2> loaded;
    for (const exporting::SnapshotTrace& st : snap->traces) {
        Reference r;
        r.label = st.label;
        // A file without a scale borrows the one the trace has now. The unit is then taken from
        // the file in either case, so the values are not labelled with the current channel's unit.
        r.scale = st.scale.value_or(s.traces[st.trace].scale);
        r.scale.unit = st.unit;
        // Rows are placed by their time, so rows left out (no sample) stay gaps.
        for (std::size_t i = 0; i < st.values.size(); ++i) {
            // Rounding recovers the row from a time printed with few digits: at 30000 samples per
            // second, 0.00033 s gives 9.9 and lands on row 10, where cutting off would give 9.
            const double at = std::round(snap->time[i] * measure::kSampleRate);
            // Written as a negated range test so that a time that is not a number fails it too;
            // converting such a value to an index would be undefined.
            if (!(at >= 0 && at < kMaxSnapshotRows)) {
                continue;
            }
            const auto k = static_cast<std::size_t>(at);
            if (r.trace.physical.size() <= k) {
                // Slots skipped over are filled with NaN to mark them as gaps. Rows at 0 and 3
                // give a vector of four, with NaN at 1 and 2 until a row supplies a value.
                r.trace.physical.resize(k + 1, std::numeric_limits<double>::quiet_NaN());
            }
            r.trace.physical[k] = st.values[i];
        }
        loaded[st.trace] = std::move(r);
    }
    m_reference = std::move(loaded);
    m_referenceAxis = {};
    // Cleared here as well, because a file without traces makes RefreshReferences return early and
    // the old curves would stay on the display.
    m_overlay->ClearReferences();
    RefreshReferences(s);
    return true;
}

// Lists the traces that have a reference. The size counts every slot from the start of the
// snapshot, gaps included, so it can exceed the number of samples.
std::vector<measure::SnapshotInfo> CMeasureTools::SnapshotTraces() const {
    std::vector<measure::SnapshotInfo> traces;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (const auto& r = m_reference[t]) {
            traces.push_back({t, r->channel, r->label, r->scale.unit, r->trace.physical.size()});
        }
    }
    return traces;
}

bool CMeasureTools::CsvTable() const {
    const QAction* a = Action("exportCsvTable");
    return a != nullptr && a->isChecked();
}

// Leaves the signals on, so the toggled handler stores the choice and starts the clock when
// needed.
void CMeasureTools::SetCsvTable(bool on) {
    if (QAction* a = Action("exportCsvTable")) {
        a->setChecked(on);
    }
}

// An explicit layout wins over the menu option, which lets a caller ask for one format without
// changing the user's setting.
bool CMeasureTools::TableLayout(exporting::CsvLayout layout) const {
    switch (layout) {
        case exporting::CsvLayout::Notes:
            return false;
        case exporting::CsvLayout::Table:
            return true;
        case exporting::CsvLayout::AsChosen:
            break;
    }
    return CsvTable();
}

// Safe to repeat: the clock is made on the first call and kept from then on, so its recorded times
// are not lost.
void CMeasureTools::KeepArrivalClock() {
    if (m_clock == nullptr) {
        m_clock = new remote::CArrivalClock(*m_view, this);
    }
}

// Records the arrival time of the first row a table will hold. Of two spans whose samples begin at
// offsets 120 and 40, the second decides, with row 40. Null spans stand for traces that are off.
// If no sample is found or its time is not known, firstTakenIn stays unset and the export goes
// ahead without it.
void CMeasureTools::NoteFirstTakenIn(exporting::TraceExport& data,
                                     const std::array<const measure::CTraceSpan*, 2>& spans) {
    if (!data.table) {
        return;
    }
    // Asked for by a script without the setting: from now on the time is known.
    KeepArrivalClock();
    std::optional<std::int64_t> row;
    std::optional<std::int64_t> index;
    for (const measure::CTraceSpan* span : spans) {
        if (span == nullptr) {
            continue;
        }
        // The first row written is the first that some trace has a sample at.
        const std::int64_t first = std::max<std::int64_t>(span->AvailableBegin(), 0);
        // Samples may begin before the sweep's left edge, at offset -5 for example; the first one
        // written is then at 0. A span whose samples end before that point, or start beyond its
        // length, does not count.
        if (first < std::min(span->AvailableEnd(), span->Length()) && (!row || first < *row)) {
            row = first;
            index = span->IndexAt(first);
        }
    }
    if (!row || !index) {
        return;
    }
    const capture::CHistory& history = m_view->Model().m_history[0];
    // Sample numbers count every sample the history ever took in.
    const std::uint64_t number =
        history.Appended() - history.size() + static_cast<std::uint64_t>(*index);
    // The number is the count of samples already dropped from the history plus the index: with
    // 1000000 taken in and 900000 kept, index 600 is sample 100600. The history's first kept
    // sample moves on as packets arrive, but this number does not.
    if (const std::optional<double> time = m_clock->TimeOf(number)) {
        data.firstTakenIn = exporting::TraceExport::TakenIn{*row, *time};
    }
}

// Collects the state from the actions and the panel, so it must run after they have changed. It
// stores all the settings together, which is why it must not run while only some of them have been
// restored.
void CMeasureTools::SaveSettings() const {
    profile::MeasureSettings m;
    m.cursors = CursorsOn();
    m.measurements = MeasurementsOn();
    m.cursorTrace = m_panel->CursorTrace();
    for (std::uint32_t t = 0; t < 2; ++t) {
        m.level[t] = m_panel->Level(t);
        m.falling[t] = m_panel->LevelSlope(t) == measure::Slope::Falling;
    }
    CProfile store(ProfileName::Oscilloscope);
    profile::SaveMeasureSettings(store, m);
}

void CMeasureTools::LoadSettings() {
    CProfile store(ProfileName::Oscilloscope);
    const profile::MeasureSettings m = profile::LoadMeasureSettings(store);
    // Keeps the panel's change handlers from running, as each would call SaveSettings and
    // overwrite stored values not yet applied. With the handlers silent, m_cursors has to be given
    // the trace directly.
    const QSignalBlocker block(m_panel);
    const std::uint32_t trace = m.cursorTrace;
    m_panel->SetCursorTrace(trace);
    m_cursors.SetTrace(trace);
    for (std::uint32_t t = 0; t < 2; ++t) {
        m_panel->SetLevel(t, m.level[t],
                          m.falling[t] ? measure::Slope::Falling : measure::Slope::Rising);
    }
    const bool cursors = m.cursors;
    const bool measurements = m.measurements;
    // Only the on state is applied, since the new actions start unchecked and the panel hidden.
    if (cursors) {
        SetCursorsOn(true);
    }
    if (measurements) {
        SetMeasurementsOn(true);
    }
}

}  // namespace vq::app
