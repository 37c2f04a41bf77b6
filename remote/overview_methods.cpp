/*
 * Answers the remote calls that read and set the channel overview, and those that read its
 * per-channel measurements or its picture. Each handler looks the overview up afresh from the
 * view's window, fails the call when there is none, and refuses bad parameters before it touches
 * anything. Setting works on a copy of the current settings: given values replace the old ones,
 * the copy is applied as a whole, then docking and visibility follow. The reply is read back from
 * the overview afterwards. Measurements and the picture are answered only while the overview is
 * open.
 */
#include "remote/overview_methods.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <optional>
#include <vector>

#include "overview/overview.h"
#include "remote/method_support.h"
#include "remote/server.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

using overview::COverview;

// In the order of the settings' codes.
const QStringList kFilterNames = {"none", "spike_band", "field_potential"};
// Position is meaning in these lists: a name's index is the number stored in the settings or
// tested in MethodOverview, so entries must not be reordered.
const QStringList kLayoutNames = {"one_column", "columns", "groups"};
// One list for two settings: index 0 switches the heat map off, and 1 and 2 stand for heat 0 and
// 1. State therefore looks up 1 + heat.
const QStringList kHeatNames = {"off", "rms", "spike_rate"};
const QStringList kWindowNames = {"floating", "docked"};

// The names MethodOverview accepts. A parameter read there but not listed here would be refused as
// unknown.
const QStringList kOverviewParams = {"visible",      "window",   "window_s",   "electrode_scale",
                                     "analog_scale", "filter",   "reference",  "reference_channels",
                                     "layout",       "columns",  "group_size", "scroll",
                                     "activity",     "heat_map", "heat_max",   "spike_threshold"};

// Searches the whole object tree below the view's top-level window, and gives null when no
// overview exists there.
COverview* FindOverview(const COscilloscopeView& view) {
    return view.window()->findChild<COverview*>();
}

// On null the call has already been failed, so callers just return without answering again.
COverview* OverviewOrFail(const COscilloscopeView& view, const CallPtr& call) {
    COverview* o = FindOverview(view);
    if (o == nullptr) {
        call->Fail(kNotPossibleNow, QStringLiteral("this window has no channel overview"));
    }
    return o;
}

// A channel's bit index is its number, so the walk starts at 1 and the array comes out ascending
// whatever order the client sent.
QJsonArray ChannelArray(const overview::ChannelSet& set) {
    QJsonArray out;
    for (std::uint32_t c = 1; c <= overview::kLastElectrode; ++c) {
        if (set.test(c)) {
            out.append(static_cast<qint64>(c));
        }
    }
    return out;
}

// Builds the reply from the overview itself, in the same names and units the parameters take, so a
// client can send values back as it got them. The reference's channels are expanded from their
// stored text: "1-3" is answered as 1, 2, 3.
QJsonObject State(const COverview& o) {
    const overview::Settings& s = o.CurrentSettings();
    overview::ChannelSet members = overview::AllElectrodes();
    overview::ChannelSetFromText(s.referenceChannels, &members);
    return {{"visible", o.IsOpen()},
            {"window", o.Docked() ? "docked" : "floating"},
            {"window_s", s.windowSeconds},
            {"electrode_scale", s.electrodeScale},
            {"analog_scale", s.analogScale},
            {"filter", kFilterNames.value(s.filter)},
            {"reference", s.reference},
            {"reference_channels", ChannelArray(members)},
            {"layout", kLayoutNames.value(s.layout)},
            {"columns", s.columns},
            {"group_size", s.groupSize},
            {"scroll", s.scroll},
            {"activity", s.activity},
            {"heat_map", s.heatMap ? kHeatNames.value(1 + s.heat) : QStringLiteral("off")},
            {"heat_max", s.heatMax},
            {"spike_threshold", s.spikeFactor}};
}

// The reference's channels: an array of electrode channel numbers, a list such as "1-8,12",
// or "all".
bool ReadReferenceChannels(const CallPtr& call, std::optional<QString>* out) {
    const QJsonValue v = call->Params().value("reference_channels");
    // Absent is not an error: the output stays empty and the caller keeps the channels it has.
    if (v.isUndefined()) {
        return true;
    }
    overview::ChannelSet set;
    bool ok = false;
    // An empty array falls through both branches with ok still false and is refused, so a
    // reference without channels cannot be set this way.
    if (v.isString()) {
        ok = overview::ChannelSetFromText(v.toString(), &set);
    } else if (v.isArray() && !v.toArray().isEmpty()) {
        ok = true;
        for (const QJsonValue c : v.toArray()) {
            const double d = c.toDouble();
            // Fractions are refused, not rounded: 2.5 differs from its floor, 2. The range check
            // comes before the cast to an index. A channel listed twice only sets its bit again.
            if (!c.isDouble() || d != std::floor(d) || d < 1 || d > overview::kLastElectrode) {
                ok = false;
                break;
            }
            set.set(static_cast<std::size_t>(d));
        }
    }
    if (!ok) {
        call->Fail(kInvalidParams,
                   QStringLiteral("reference_channels takes electrode channels 1-%1: an array "
                                  "of numbers, a list such as \"1-8,12\", or \"all\"")
                       .arg(overview::kLastElectrode),
                   QJsonObject{{"setting", "reference_channels"}});
        return false;
    }
    *out = overview::ChannelSetText(set);
    return true;
}

// Reads every parameter into an optional first, and changes the overview only once all of them
// have passed. A call without parameters applies the current settings unchanged and answers with
// them.
void MethodOverview(COscilloscopeView& view, const CallPtr& call) {
    COverview* o = OverviewOrFail(view, call);
    if (o == nullptr || RefuseUnknownParams(call, kOverviewParams)) {
        return;
    }
    // Each read gives an empty optional for a parameter that was not sent, which is how the code
    // below tells "leave it" from a value.
    CParamReader in(call);
    const std::optional<bool> visible = in.Bool("visible");
    const std::optional<int> window = in.Choice("window", kWindowNames);
    const std::optional<double> seconds =
        in.Number("window_s", overview::kMinWindowSeconds, overview::kMaxWindowSeconds);
    const std::optional<double> electrode = in.Number("electrode_scale", 1e-3, 1e9);
    const std::optional<double> analog = in.Number("analog_scale", 1e-3, 1e9);
    const std::optional<int> filter = in.Choice("filter", kFilterNames);
    const std::optional<bool> reference = in.Bool("reference");
    const std::optional<int> layout = in.Choice("layout", kLayoutNames);
    const std::optional<qint64> columns = in.Int("columns", 1, 8);
    const std::optional<qint64> group = in.Int("group_size", 2, 32);
    const std::optional<bool> scroll = in.Bool("scroll");
    const std::optional<bool> activity = in.Bool("activity");
    const std::optional<int> heat = in.Choice("heat_map", kHeatNames);
    const std::optional<double> heatMax = in.Number("heat_max", 1e-6, 1e9);
    // k x sigma of the noise, as the spike trigger takes it.
    const std::optional<double> threshold = in.Number(
        "spike_threshold", dsp::CSpikeDetector::kMinFactor, dsp::CSpikeDetector::kMaxFactor);
    // Checked once for all the reads above. It must come before ReadReferenceChannels, which fails
    // the call on its own: a call is answered once.
    if (in.Failed()) {
        return;
    }
    std::optional<QString> members;
    if (!ReadReferenceChannels(call, &members)) {
        return;
    }
    // Docking needs the main window the overview belongs to.
    if (window && *window == 1 && qobject_cast<QWidget*>(o->parent()) == nullptr) {
        call->Fail(kNotPossibleNow, QStringLiteral("the overview has no main window to dock into"),
                   QJsonObject{{"setting", "window"}});
        return;
    }

    // Starting from a copy of the current settings is what keeps the omitted parameters as they
    // are.
    overview::Settings s = o->CurrentSettings();
    s.windowSeconds = seconds.value_or(s.windowSeconds);
    s.electrodeScale = electrode.value_or(s.electrodeScale);
    s.analogScale = analog.value_or(s.analogScale);
    s.filter = filter.value_or(s.filter);
    s.reference = reference.value_or(s.reference);
    s.referenceChannels = members.value_or(s.referenceChannels);
    s.layout = layout.value_or(s.layout);
    s.columns = static_cast<int>(columns.value_or(s.columns));
    s.groupSize = static_cast<int>(group.value_or(s.groupSize));
    s.scroll = scroll.value_or(s.scroll);
    s.activity = activity.value_or(s.activity);
    // Splits one choice into two settings: "spike_rate" is index 2 and gives heatMap true with
    // heat 1, "rms" is index 1 and gives true with 0. State reverses this.
    if (heat) {
        s.heatMap = *heat != 0;
        s.heat = *heat == 2 ? 1 : 0;
    }
    s.heatMax = heatMax.value_or(s.heatMax);
    s.spikeFactor = threshold.value_or(s.spikeFactor);
    o->Apply(s);
    // Docking comes before opening, so a call that asks for both opens the overview already in its
    // place.
    if (window) {
        o->SetDocked(*window == 1);
    }
    // The command runs only when the wanted state differs from the present one; asking for what is
    // already so does nothing.
    if (visible && *visible != o->IsOpen()) {
        // Through the menu's command, so that its check mark follows.
        RunMenuCommand(view, res::ID_VIEW_CHANNEL_OVERVIEW);
        // Looks again after the command, and sets the state directly if the command has not
        // brought it about.
        if (*visible != o->IsOpen()) {
            o->SetOpen(*visible);
        }
    }
    call->Reply(State(*o));
}

// Null tells a client "not measured", which a plain 0 could not be told apart from.
QJsonValue OrNull(bool valid, double v) {
    return valid ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

// Answers for the channels asked for, in the order given and with repeats kept, or for every
// present channel when the list is missing or empty.
void MethodActivity(COscilloscopeView& view, const CallPtr& call) {
    COverview* o = OverviewOrFail(view, call);
    if (o == nullptr || RefuseUnknownParams(call, {"channels"})) {
        return;
    }
    std::vector<std::uint32_t> channels;
    if (const QJsonValue v = call->Params().value("channels"); !v.isUndefined()) {
        // For anything but an array toArray gives an empty one, so the loop is skipped and ok
        // stays false.
        bool ok = v.isArray();
        for (const QJsonValue c : v.toArray()) {
            const double d = c.toDouble();
            if (!c.isDouble() || d != std::floor(d) || d < 1 || d > overview::kMaxChannel) {
                ok = false;
                break;
            }
            channels.push_back(static_cast<std::uint32_t>(d));
        }
        if (!ok) {
            call->Fail(kInvalidParams,
                       QStringLiteral("channels takes an array of channel numbers 1-%1")
                           .arg(overview::kMaxChannel),
                       QJsonObject{{"setting", "channels"}});
            return;
        }
    }
    // Comes after the parameter check, so a bad list is reported as such even while the overview
    // is closed.
    if (!o->IsOpen()) {
        call->Fail(kNotPossibleNow,
                   QStringLiteral("the channel overview is not open: it measures while it shows"));
        return;
    }
    const overview::COverviewEngine& engine = o->Engine();
    if (channels.empty()) {
        for (std::uint32_t c = 1; c <= overview::kMaxChannel; ++c) {
            // Only the default list leaves out channels that are not present; one asked for by
            // number is answered with "present" false.
            if (engine.Map().Channel(c).present) {
                channels.push_back(c);
            }
        }
    }
    QJsonArray list;
    for (const std::uint32_t c : channels) {
        const overview::ChannelInfo& info = engine.Map().Channel(c);
        // The spike rate needs more than the RMS: a channel can have a valid RMS and still answer
        // null for its spike rate, when a.spikes is false.
        const overview::ChannelActivity a = engine.Activity(c);
        list.append(QJsonObject{{"channel", static_cast<qint64>(c)},
                                {"present", info.present},
                                {"label", QString::fromLatin1(info.label.c_str())},
                                {"unit", QString::fromLatin1(info.unit.c_str())},
                                {"streamed", info.Streamed()},
                                {"rate", OrNull(info.Streamed(), info.rate)},
                                {"rms", OrNull(a.valid, a.rms)},
                                {"spike_rate", OrNull(a.valid && a.spikes, a.spikeRate)}});
    }
    call->Reply(QJsonObject{{"measuring", engine.ActivityOn()},
                            {"rms_window_s", 1.0},
                            {"spike_rate_window_s", 4.0},
                            {"channels", list}});
}

}  // namespace

// On false the call has been failed and the image is left untouched, so the caller must not reply
// again.
bool OverviewPicture(COscilloscopeView& view, const CallPtr& call, QImage* image) {
    COverview* o = OverviewOrFail(view, call);
    if (o == nullptr) {
        return false;
    }
    if (!o->IsOpen()) {
        call->Fail(kNotPossibleNow, QStringLiteral("the channel overview is not open"));
        return false;
    }
    // Draws a frame first, as Picture would otherwise give what was drawn last.
    o->RenderFrame();
    *image = o->Picture();
    return true;
}

// The handlers get a QPointer, which turns null when the view is destroyed, since the server may
// still hold them then.
void AddOverviewMethods(CRemoteServer& server, COscilloscopeView& view) {
    const QPointer<COscilloscopeView> v(&view);
    server.AddMethod("overview", OnLiveView(v, MethodOverview));
    server.AddMethod("activity", OnLiveView(v, MethodActivity));
}

}  // namespace vq::remote
