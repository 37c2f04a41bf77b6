/*
 * Lets a script read and change the view's display filters, its acquisition mode with averaging
 * and persistence, and its spike settings. The three methods share one pattern: refuse unknown
 * names, read and check the parameters, apply those that were given, then reply with the state
 * read back from the view. Because nothing is applied until the checks have passed, a refused call
 * leaves the settings as they were. A call without parameters changes nothing and serves as a
 * query.
 */
#include "remote/neural_methods.h"

#include <QJsonObject>
#include <QPointer>

#include <array>
#include <cmath>

#include "dsp/persistence_image.h"
#include "dsp/spike_detector.h"
#include "dsp/sweep_averager.h"
#include "remote/method_support.h"
#include "remote/server.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

using dsp::FilterKind;
using view::AcquisitionMode;

// In the order of FilterKind and AcquisitionMode.
const QStringList kFilterNames = {"none", "spike_band", "field_potential", "mains_notch"};
// Used in both directions: an enum value indexes the list for a reply, and the index of a matched
// name is cast back to the enum. Reordering either side alone would select the wrong mode without
// an error.
const QStringList kModeNames = {"normal", "average", "persistence"};

// Traces count from 0 in the code and from 1 for scripts: t = 0 gives "trace1".
QString TraceKey(std::uint32_t t) {
    return QStringLiteral("trace%1").arg(t + 1);
}

QJsonObject Filters(const view::CNeuralViews& n) {
    QJsonObject r;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // value() yields an empty string for an index outside the list, so a filter kind without a
        // name here does not read past its end.
        r.insert(TraceKey(t), kFilterNames.value(static_cast<int>(n.DisplayFilter(t).kind)));
    }
    r.insert("mains_hz", n.MainsFrequency());
    return r;
}

void MethodFilters(COscilloscopeView& view, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"trace1", "trace2", "mains_hz"})) {
        return;
    }
    CParamReader in(call);
    // The menu offers 50 and 60 Hz only.
    std::optional<int> mains;
    // Checked by hand because CParamReader tests ranges, not a set of two numbers. It comes before
    // the trace names are read, so with several wrong parameters this one is reported.
    if (const QJsonValue v = call->Params().value("mains_hz"); !v.isUndefined()) {
        // 55 and the string "50" both end as no value and are refused below.
        mains = v.isDouble() && (v.toDouble() == 50 || v.toDouble() == 60)
                    ? std::optional<int>(v.toInt())
                    : std::nullopt;
        if (!mains) {
            call->Fail(kInvalidParams, QStringLiteral("mains_hz takes 50 or 60"),
                       QJsonObject{{"setting", "mains_hz"}});
            return;
        }
    }
    // A braced list is evaluated left to right, so a wrong trace1 is the one reported and trace2
    // then reads as absent.
    const std::array<std::optional<int>, 2> kinds = {in.Choice("trace1", kFilterNames),
                                                     in.Choice("trace2", kFilterNames)};
    if (in.Failed()) {
        return;
    }
    view::CNeuralViews& n = view.Neural();
    if (mains) {
        n.SetMainsFrequency(*mains);
    }
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (kinds[t]) {
            // The index is the enum value: "mains_notch" is found at 3 and becomes the FilterKind
            // with value 3. A trace that was not named keeps its filter.
            n.SetDisplayFilter(t, static_cast<FilterKind>(*kinds[t]));
        }
    }
    call->Reply(Filters(n));
}

// The reply also carries the running count as "averaged", which can be read but is not accepted as
// a parameter.
QJsonObject Acquisition(const view::CNeuralViews& n) {
    const view::CNeuralAcquisition& a = n.Acquisition();
    return {{"mode", kModeNames.value(static_cast<int>(a.Mode()))},
            {"sweeps", static_cast<qint64>(a.Sweeps())},
            {"exponential", a.AveragingMode() == dsp::AverageMode::Exponential},
            {"persistence_depth", static_cast<qint64>(n.PersistenceDepth())},
            {"averaged", static_cast<qint64>(a.Count())}};
}

void MethodAcquisition(COscilloscopeView& view, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"mode", "sweeps", "exponential", "persistence_depth"})) {
        return;
    }
    CParamReader in(call);
    const std::optional<int> mode = in.Choice("mode", kModeNames);
    const std::optional<qint64> sweeps =
        in.Int("sweeps", dsp::CSweepAverager::kMinSweeps, dsp::CSweepAverager::kMaxSweeps);
    const std::optional<bool> exponential = in.Bool("exponential");
    // 0: infinite, as the menu's last entry.
    const std::optional<qint64> depth =
        in.Int("persistence_depth", 0, dsp::CPersistenceImage::kMaxDepth);
    if (in.Failed()) {
        return;
    }
    view::CNeuralViews& n = view.Neural();
    // What the average and the image are made with first, then the mode that uses them.
    if (sweeps || exponential) {
        // SetAveraging takes both values at once, so the one not given is filled in from the
        // present state. With 64 sweeps set, a call giving only exponential = false passes 64 and
        // LastN.
        const dsp::AverageMode current = n.Acquisition().AveragingMode();
        n.SetAveraging(
            static_cast<std::uint32_t>(sweeps.value_or(n.Acquisition().Sweeps())),
            exponential ? (*exponential ? dsp::AverageMode::Exponential : dsp::AverageMode::LastN)
                        : current);
    }
    if (depth) {
        n.SetPersistenceDepth(static_cast<std::uint32_t>(*depth));
    }
    if (mode) {
        n.SetAcquisitionMode(static_cast<AcquisitionMode>(*mode));
    }
    call->Reply(Acquisition(n));
}

QJsonObject Spikes(const view::CNeuralViews& n) {
    return {{"trigger", n.SpikeTrigger()},
            {"threshold", n.SpikeFactor()},
            {"overlay", n.SpikeOverlay()}};
}

// The threshold is applied before the trigger, so a call giving both switches the trigger with the
// new factor already in place.
void MethodSpikes(COscilloscopeView& view, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"trigger", "threshold", "overlay"})) {
        return;
    }
    CParamReader in(call);
    const std::optional<bool> trigger = in.Bool("trigger");
    // k x sigma of the noise: extracellular spikes are negative.
    const std::optional<double> threshold =
        in.Number("threshold", dsp::CSpikeDetector::kMinFactor, dsp::CSpikeDetector::kMaxFactor);
    const std::optional<bool> overlay = in.Bool("overlay");
    // The reads above may have returned none for a wrong value as well as an absent one; only this
    // test tells them apart.
    if (in.Failed()) {
        return;
    }
    view::CNeuralViews& n = view.Neural();
    if (threshold) {
        n.SetSpikeFactor(*threshold);
    }
    if (trigger) {
        n.SetSpikeTrigger(*trigger);
    }
    if (overlay) {
        n.SetSpikeOverlay(*overlay);
    }
    call->Reply(Spikes(n));
}

}  // namespace

// The handlers share a QPointer and do not keep the view alive. Registered through OnLiveView,
// they may stay with the server after the view has gone and then refuse their calls.
void AddNeuralMethods(CRemoteServer& server, COscilloscopeView& view) {
    const QPointer<COscilloscopeView> v(&view);
    server.AddMethod("filters", OnLiveView(v, MethodFilters));
    server.AddMethod("acquisition", OnLiveView(v, MethodAcquisition));
    server.AddMethod("spikes", OnLiveView(v, MethodSpikes));
}

}  // namespace vq::remote
