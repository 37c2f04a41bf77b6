/*
 * Moves groups of related values between plain structs and the settings object inside a CProfile,
 * and looks up single strings in the shared global profile. A load does not report failure: an
 * absent key gives its default, so an empty or partly filled profile still yields a usable struct.
 * Loads and saves meet only through the key text, so a key renamed on one side loses the stored
 * value. Each beginGroup needs its endGroup, because the settings object outlives the call and a
 * group left open would prefix later keys.
 */
#include "profile/sections.h"

#include <QStringList>

namespace vq::profile {

WindowPlacement LoadWindowPlacement(CProfile& profile) {
    QSettings& s = profile.Settings();
    WindowPlacement p;
    // -1 doubles as the mark for "nothing saved": the rectangle is then not read and keeps the
    // struct's initial values. A stored -1 has the same effect, whatever edges are stored beside
    // it.
    p.show = s.value("Window/Show", -1).toInt();
    if (p.show == -1) {
        return p;
    }
    p.left = s.value("Window/Left", 0).toInt();
    p.top = s.value("Window/Top", 0).toInt();
    p.right = s.value("Window/Right", 0).toInt();
    p.bottom = s.value("Window/Bottom", 0).toInt();
    return p;
}

void SaveWindowPlacement(CProfile& profile, const WindowPlacement& placement) {
    QSettings& s = profile.Settings();
    s.setValue("Window/Show", placement.show);
    s.setValue("Window/Left", placement.left);
    s.setValue("Window/Right", placement.right);
    s.setValue("Window/Top", placement.top);
    s.setValue("Window/Bottom", placement.bottom);
    // Written out at once, so the placement does not depend on the profile being closed properly
    // later.
    s.sync();
}

namespace {

constexpr const char* kNeuralGroup = "Neural";
// Indexed from 0 while the key names count from 1: index 0 is FilterCh1. The length must match the
// loops below.
constexpr const char* kFilterKey[2] = {"FilterCh1", "FilterCh2"};

}  // namespace

// The caller supplies the defaults, and they apply key by key: a profile holding only MainsHz
// changes that field and leaves the others at the caller's values. A default covers an absent key
// only; stored text that is not a number converts to 0.
NeuralSettings LoadNeuralSettings(CProfile& profile, const NeuralSettings& defaults) {
    QSettings& s = profile.Settings();
    NeuralSettings n;
    s.beginGroup(kNeuralGroup);
    n.sweeps = s.value("AverageSweeps", defaults.sweeps).toUInt();
    n.exponential = s.value("AverageExponential", defaults.exponential).toBool();
    n.acquisition = s.value("Acquisition", defaults.acquisition).toInt();
    n.persistenceSweeps = s.value("PersistenceSweeps", defaults.persistenceSweeps).toUInt();
    n.mainsHz = s.value("MainsHz", defaults.mainsHz).toInt();
    n.filterOrder = s.value("FilterOrder", defaults.filterOrder).toInt();
    for (std::size_t t = 0; t < 2; ++t) {
        n.filter[t] = s.value(kFilterKey[t], defaults.filter[t]).toInt();
    }
    n.spikeTrigger = s.value("SpikeTrigger", defaults.spikeTrigger).toBool();
    n.spikeOverlay = s.value("SpikeOverlay", defaults.spikeOverlay).toBool();
    n.spikeFactor = s.value("SpikeFactor", defaults.spikeFactor).toDouble();
    s.endGroup();
    return n;
}

void SaveNeuralSettings(CProfile& profile, const NeuralSettings& n) {
    QSettings& s = profile.Settings();
    s.beginGroup(kNeuralGroup);
    for (std::size_t t = 0; t < 2; ++t) {
        s.setValue(kFilterKey[t], n.filter[t]);
    }
    s.setValue("MainsHz", n.mainsHz);
    s.setValue("Acquisition", n.acquisition);
    s.setValue("AverageSweeps", n.sweeps);
    s.setValue("AverageExponential", n.exponential);
    s.setValue("PersistenceSweeps", n.persistenceSweeps);
    s.setValue("SpikeTrigger", n.spikeTrigger);
    s.setValue("SpikeFactor", n.spikeFactor);
    s.setValue("SpikeOverlay", n.spikeOverlay);
    s.endGroup();
    s.sync();
}

// Unlike the neural section, the fallbacks are fixed here: zero levels, and false for the
// switches.
MeasureSettings LoadMeasureSettings(CProfile& profile) {
    QSettings& s = profile.Settings();
    MeasureSettings m;
    s.beginGroup("Measure");
    m.cursorTrace = s.value("CursorTrace", 0).toUInt();
    for (std::size_t t = 0; t < 2; ++t) {
        // Index 0 reads Level1 and Falling1, index 1 reads Level2 and Falling2. The save builds
        // its names the same way.
        const QString n = QString::number(t + 1);
        m.level[t] = s.value("Level" + n, 0.0).toDouble();
        m.falling[t] = s.value("Falling" + n, false).toBool();
    }
    m.cursors = s.value("Cursors", false).toBool();
    m.measurements = s.value("Measurements", false).toBool();
    s.endGroup();
    return m;
}

void SaveMeasureSettings(CProfile& profile, const MeasureSettings& m) {
    QSettings& s = profile.Settings();
    s.beginGroup("Measure");
    s.setValue("Cursors", m.cursors);
    s.setValue("Measurements", m.measurements);
    s.setValue("CursorTrace", m.cursorTrace);
    for (std::size_t t = 0; t < 2; ++t) {
        const QString n = QString::number(t + 1);
        s.setValue("Level" + n, m.level[t]);
        s.setValue("Falling" + n, m.falling[t]);
    }
    // No sync here: the values are in the settings object at once, but a caller that needs them in
    // the file now must call Sync on the profile.
    s.endGroup();
}

OverviewSettings LoadOverviewSettings(CProfile& profile) {
    QSettings& s = profile.Settings();
    // A default-constructed struct supplies the fallbacks, so a default changed in the struct's
    // definition takes effect here without an edit.
    const OverviewSettings d;
    OverviewSettings o;
    s.beginGroup("Overview");
    o.visible = s.value("Visible", d.visible).toBool();
    o.docked = s.value("Docked", d.docked).toBool();
    o.geometry = s.value("Geometry", d.geometry).toString();
    o.layout = s.value("Layout", d.layout).toInt();
    o.columns = s.value("Columns", d.columns).toInt();
    o.groupSize = s.value("GroupSize", d.groupSize).toInt();
    o.windowSeconds = s.value("WindowSeconds", d.windowSeconds).toDouble();
    o.electrodeScale = s.value("ElectrodeScale", d.electrodeScale).toDouble();
    o.analogScale = s.value("AnalogScale", d.analogScale).toDouble();
    o.scroll = s.value("Scroll", d.scroll).toBool();
    o.filter = s.value("Filter", d.filter).toInt();
    o.reference = s.value("Reference", d.reference).toBool();
    o.referenceChannels = s.value("ReferenceChannels", d.referenceChannels).toString();
    o.activity = s.value("Activity", d.activity).toBool();
    o.heatMap = s.value("HeatMap", d.heatMap).toBool();
    o.heat = s.value("Heat", d.heat).toInt();
    o.heatMax = s.value("HeatMax", d.heatMax).toDouble();
    // The group keeps this apart from the neural value of the same name: Overview/SpikeFactor and
    // Neural/SpikeFactor are separate entries.
    o.spikeFactor = s.value("SpikeFactor", d.spikeFactor).toDouble();
    s.endGroup();
    return o;
}

// Like the measure section, this leaves writing the file to a later sync or to the profile's
// closing.
void SaveOverviewSettings(CProfile& profile, const OverviewSettings& o) {
    QSettings& s = profile.Settings();
    s.beginGroup("Overview");
    s.setValue("Visible", o.visible);
    s.setValue("Docked", o.docked);
    s.setValue("Geometry", o.geometry);
    s.setValue("Layout", o.layout);
    s.setValue("Columns", o.columns);
    s.setValue("GroupSize", o.groupSize);
    s.setValue("WindowSeconds", o.windowSeconds);
    s.setValue("ElectrodeScale", o.electrodeScale);
    s.setValue("AnalogScale", o.analogScale);
    s.setValue("Scroll", o.scroll);
    s.setValue("Filter", o.filter);
    s.setValue("Reference", o.reference);
    s.setValue("ReferenceChannels", o.referenceChannels);
    s.setValue("Activity", o.activity);
    s.setValue("HeatMap", o.heatMap);
    s.setValue("Heat", o.heat);
    s.setValue("HeatMax", o.heatMax);
    s.setValue("SpikeFactor", o.spikeFactor);
    s.endGroup();
}

// Opens the global profile anew for each call, including its check for an unreadable file, so a
// caller that needs a value often should keep the result.
std::string GlobalProfileString(const std::string& section, const std::string& entry,
                                const std::string& defaultValue) {
    const CProfile profile(ProfileName::GlobalSettings);
    QString key = QString::fromStdString(entry);
    // Without a section the entry name is the whole key; a leading slash is not added.
    if (!section.empty()) {
        key = QString::fromStdString(section) + "/" + key;
    }
    const QVariant v = profile.Value(key);
    // Invalid means the key is absent. A key present with an empty value is valid and returns an
    // empty string, not the default.
    if (!v.isValid()) {
        return defaultValue;
    }
    // The settings parser splits an unquoted value at its commas, and toString on a list of
    // several items gives an empty string. Joining restores one text, with the spacing evened out:
    // a,b comes back as "a, b".
    if (v.typeId() == QMetaType::QStringList) {
        return v.toStringList().join(QStringLiteral(", ")).toStdString();
    }
    return v.toString().toStdString();
}

}  // namespace vq::profile
