#pragma once
// The profile's sections with more than one value, each loaded and saved as a whole, and the
// single values, as typed keys. Loading gives the stored values as they are (missing ones as
// the defaults below); the code that uses a value validates it.
#include <QString>

#include <array>
#include <string>

#include "profile/profile.h"

namespace vq::profile {

// Section "Window": the main frame's placement. Show -1: nothing saved yet.
struct WindowPlacement {
    int show = -1;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
WindowPlacement LoadWindowPlacement(CProfile& profile);
void SaveWindowPlacement(CProfile& profile, const WindowPlacement& placement);

// Section "Display": each option is written alone, when the user changes it.
inline constexpr Key<bool> kPlotLabels{"Display/Labels", false};
inline constexpr Key<int> kColorTheme{"Display/Theme", 0};
inline constexpr Key<bool> kFitToWindow{"Display/FitToWindow", false};

// Section "Acquisition": true keeps the program open (paused, with its history) when the
// acquisition application stops, and attaches again once it runs.
inline constexpr Key<bool> kStayOpen{"Acquisition/StayOpen", false};

// Section "Export". CsvTable: CSV exports in the table layout (the header row first).
inline constexpr Key<int> kExportHistorySeconds{"Export/HistorySeconds", 0};
inline constexpr Key<bool> kExportCsvTable{"Export/CsvTable", false};

// Section "Remote".
inline constexpr Key<bool> kRemoteEnabled{"Remote/Enabled", false};

// Section "Neural": the display filters, the acquisition mode and the spike trigger.
struct NeuralSettings {
    std::array<int, 2> filter = {0, 0};  // per trace: 0 none, 1 spike band, 2 field, 3 notch
    int mainsHz = 50;
    int filterOrder = 2;
    int acquisition = 0;  // 0 normal, 1 average, 2 persistence
    unsigned sweeps = 16;
    bool exponential = false;
    unsigned persistenceSweeps = 16;
    bool spikeTrigger = false;
    double spikeFactor = -4.0;
    bool spikeOverlay = false;
};
// `defaults` gives what a missing value reads as.
NeuralSettings LoadNeuralSettings(CProfile& profile, const NeuralSettings& defaults);
// Writes every value but the filter order, which is only ever read.
void SaveNeuralSettings(CProfile& profile, const NeuralSettings& settings);

// Section "Measure": cursors, measurements and their levels.
struct MeasureSettings {
    bool cursors = false;
    bool measurements = false;
    unsigned cursorTrace = 0;
    std::array<double, 2> level = {0.0, 0.0};
    std::array<bool, 2> falling = {false, false};
};
MeasureSettings LoadMeasureSettings(CProfile& profile);
void SaveMeasureSettings(CProfile& profile, const MeasureSettings& settings);

// Section "Overview": View > Channel overview, written whenever it changes. The codes are the
// overview's (overview/overview.h), clamped where they are used.
struct OverviewSettings {
    bool visible = false;
    bool docked = false;
    QString geometry;  // the floating window's "x y width height" ("": beside the main window)
    int layout = 0;    // 0 one column, 1 columns, 2 groups
    int columns = 2;
    int groupSize = 4;
    double windowSeconds = 1.0;
    double electrodeScale = 200.0;  // at a strip's edge, in the electrodes' unit
    double analogScale = 5000.0;    // the same for the analog inputs
    bool scroll = false;
    int filter = 0;  // 0 none, 1 spike band, 2 field potential
    bool reference = false;
    QString referenceChannels;  // "" every electrode channel, else a list such as "1-8,12"
    bool activity = false;
    bool heatMap = false;
    int heat = 0;  // 0 RMS, 1 spike rate
    double heatMax = 50.0;
    double spikeFactor = -4.5;
};
OverviewSettings LoadOverviewSettings(CProfile& profile);
void SaveOverviewSettings(CProfile& profile, const OverviewSettings& settings);

// A text of the shared profile; an empty section means the values directly under the profile.
// A text with a comma comes back from the file as a list; it is still one text.
std::string GlobalProfileString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue);

}  // namespace vq::profile
