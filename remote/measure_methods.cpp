/*
 * Serves the remote methods export, measure and cursors on the services given to
 * AddMeasureMethods. A call first passes OnTools, then has its parameters checked as a whole
 * before anything is changed, so a bad one leaves the state as it was. Changes and exports are
 * started inside RunQuietly; when that returns false, the handler leaves without an answer of its
 * own. Measure and Cursors reply at once from the state read after the change, while Export is
 * answered later, from a callback.
 */
#include "remote/measure_methods.h"

#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <cmath>
#include <functional>
#include <optional>

#include "measure/cursor_readout.h"
#include "measure/span_statistics.h"
#include "platform/message_box.h"
#include "remote/method_support.h"
#include "remote/server.h"

namespace vq::remote {
namespace {

using exporting::ExportKind;
using exporting::ExportWritten;
using measure::IMeasureService;
using Body = std::function<void(const MeasureServices&, const CallPtr&)>;

// Every method: refused once the tools have gone (the program is closing).
MethodHandler OnTools(const MeasureServices& tools, Body body) {
    // The handler keeps its own copy of the services, since it lives longer than the reference
    // passed in. The owner is tested at each call, before body touches the other pointers.
    return [tools, body = std::move(body)](const CallPtr& call) {
        if (tools.owner == nullptr) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        body(tools, call);
    };
}

// Only a JSON number passes: the string "1.5" gives none and is not converted.
std::optional<double> Finite(const QJsonValue& v) {
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        return std::nullopt;
    }
    return v.toDouble();
}

// JSON can hold neither infinity nor NaN, so such a value becomes null, as a missing one does.
QJsonValue Number(const std::optional<double>& v) {
    return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Traces count from 0 in the code and from 1 in the interface: t 0 with "level" gives
// trace1.level.
QString TraceKey(std::uint32_t t, const char* name) {
    return QStringLiteral("trace%1.%2").arg(t + 1).arg(QLatin1String(name));
}

// ---- export

struct ExportKindName {
    const char* name;
    ExportKind kind;
    // Whether the kind accepts the seconds parameter.
    bool history;
};
// The table is static, so a pointer to a row stays good for as long as an export runs. SweepCsvRaw
// has no row of its own, as it is reached through sweep_csv with raw.
constexpr ExportKindName kExportKinds[] = {
    {"sweep_csv", ExportKind::SweepCsv, false},
    {"history_csv", ExportKind::HistoryCsv, true},
    {"history_wav", ExportKind::HistoryWav, true},
    {"spectrum_csv", ExportKind::SpectrumCsv, false},
    {"display_png", ExportKind::DisplayPng, false},
};

// Compares JSON values, so the match is exact, case included, and a missing kind or one that is
// not a string gives nullptr.
const ExportKindName* FindExportKind(const QJsonValue& v) {
    for (const ExportKindName& k : kExportKinds) {
        if (v == QJsonValue(QLatin1String(k.name))) {
            return &k;
        }
    }
    return nullptr;
}

// The seconds of history asked for (0: all kept), or none when the call has failed.
std::optional<int> ReadSeconds(const CallPtr& call, const ExportKindName& kind) {
    const QJsonValue v = call->Params().value("seconds");
    if (v.isUndefined()) {
        return 0;
    }
    // Refused even when the number itself is good, so that a script does not believe it limited a
    // kind that has no history.
    if (!kind.history) {
        call->Fail(kInvalidParams, QStringLiteral("seconds is for history_csv and history_wav"));
        return std::nullopt;
    }
    const double d = v.toDouble(-1);
    // Whole numbers only: 2.5 differs from its floor, 2, and is refused. The cast below therefore
    // drops nothing.
    if (!v.isDouble() || d < 0 || d > exporting::kMaxHistorySeconds || d != std::floor(d)) {
        call->Fail(kInvalidParams, QStringLiteral("seconds takes a whole number from 0 to %1")
                                       .arg(exporting::kMaxHistorySeconds));
        return std::nullopt;
    }
    return static_cast<int>(d);
}

void AnswerExport(const CallPtr& call, const ExportKindName& kind, const QString& path,
                  const exporting::ExportOutcome& outcome);

// Checks every parameter, starts the export and returns without a reply when it has started;
// AnswerExport gives the answer once the outcome is known.
void Export(const MeasureServices& services, const CallPtr& call) {
    exporting::IExportService& tools = *services.exports;
    if (RefuseUnknownParams(call, {"kind", "path", "seconds", "raw", "table"})) {
        return;
    }
    const ExportKindName* kind = FindExportKind(call->Params().value("kind"));
    if (kind == nullptr) {
        call->Fail(kInvalidParams,
                   QStringLiteral("kind takes \"sweep_csv\", \"history_csv\", \"history_wav\", "
                                  "\"spectrum_csv\" or \"display_png\""));
        return;
    }
    QString path;
    if (!ReadPath(call, true, &path)) {
        return;
    }
    // ReadSeconds has failed the call already when it gives none. The optional is tested and not
    // the number, because 0 is a valid answer.
    const std::optional<int> seconds = ReadSeconds(call, *kind);
    if (!seconds) {
        return;
    }
    // A sweep as recorded, whatever display filter is drawn on it.
    const QJsonValue raw = call->Params().value("raw");
    // With any kind but sweep_csv, raw is refused even when it is false.
    if (!raw.isUndefined() && (!raw.isBool() || kind->kind != ExportKind::SweepCsv)) {
        call->Fail(kInvalidParams, QStringLiteral("raw takes true or false, for sweep_csv"));
        return;
    }
    // raw can be true only for sweep_csv by now. kind itself stays unchanged, so the answer still
    // names sweep_csv.
    const ExportKind what = raw.toBool(false) ? ExportKind::SweepCsvRaw : kind->kind;
    // The CSV layout: as the user chose it unless the script says.
    exporting::CsvLayout layout = exporting::CsvLayout::AsChosen;
    if (const QJsonValue table = call->Params().value("table"); !table.isUndefined()) {
        // The original kind is tested, not what, so a raw sweep counts as CSV too and may take a
        // table layout.
        const bool csv = kind->kind == ExportKind::SweepCsv ||
                         kind->kind == ExportKind::HistoryCsv ||
                         kind->kind == ExportKind::SpectrumCsv;
        if (!table.isBool() || !csv) {
            call->Fail(kInvalidParams,
                       csv ? QStringLiteral("table takes true or false")
                           : QStringLiteral("table goes with the CSV kinds only"),
                       QJsonObject{{"setting", "table"}});
            return;
        }
        // Leaving table out differs from false: without it the layout stays AsChosen, while false
        // asks for Notes.
        layout = table.toBool() ? exporting::CsvLayout::Table : exporting::CsvLayout::Notes;
    }
    // Copied now, written on a thread of its own: other clients are served meanwhile, and this
    // connection's next request waits for the answer.
    bool started = false;
    // The outer lambda may use locals by reference, since started is read right after it. The
    // inner one runs when Export may have returned, so it holds copies of call and path, and a
    // kind that points into the static table.
    if (!RunQuietly(call, [&] {
            started = tools.ExportInBackground(
                what, path.toStdString(), *seconds, layout,
                [call, kind, path](const exporting::ExportOutcome& outcome) {
                    AnswerExport(call, *kind, path, outcome);
                });
        })) {
        return;
    }
    if (!started) {
        // Every refusal is said; this is only a safeguard.
        call->Fail(kMessage, QStringLiteral("Unable to write \"%1\".").arg(path));
    }
}

void AnswerExport(const CallPtr& call, const ExportKindName& kind, const QString& path,
                  const exporting::ExportOutcome& outcome) {
    // An outcome without written is a failure, and its error text is the whole explanation. It
    // goes out both as the message and as an entry of messages, next to the caption a window would
    // bear.
    if (!outcome.written) {
        // What the command would have said in its box.
        const QString text = QString::fromStdString(outcome.error);
        call->Fail(kMessage, text,
                   QJsonObject{{"messages", QJsonArray{QJsonObject{
                                                {"caption", QLatin1String(platform::kAppName)},
                                                {"text", text}}}}});
        return;
    }
    const std::optional<ExportWritten>& written = outcome.written;
    // The size is asked of the file on disk, so this must run only once the file is complete.
    QJsonObject result{
        {"kind", QLatin1String(kind.name)}, {"path", path}, {"bytes", QFileInfo(path).size()}};
    if (kind.kind == ExportKind::DisplayPng) {
        // The reader takes the size from the picture's file and need not decode its pixels. A file
        // it cannot read gives -1 for both sides.
        const QSize size = QImageReader(path).size();
        result.insert("width", size.width());
        result.insert("height", size.height());
    } else if (kind.kind == ExportKind::HistoryWav) {
        // The same count of rows is called samples for a WAV file and rows for the CSV kinds.
        result.insert("samples", static_cast<qint64>(written->rows));
        result.insert("clipped", static_cast<qint64>(written->clipped));
    } else {
        result.insert("rows", static_cast<qint64>(written->rows));
    }
    call->Reply(result);
}

// ---- measure

struct LevelChange {
    // An unset member means that the request did not name it, and Measure then keeps the present
    // value.
    std::optional<double> level;
    std::optional<measure::Slope> slope;
};

// Reads trace1.level, trace1.slope, trace2.* ; false (the call has failed) on a bad one.
bool ReadLevels(const CallPtr& call, std::array<LevelChange, 2>* changes) {
    // Only collects the changes. Nothing is applied here, so a bad trace2.slope also leaves the
    // level of trace 1 alone.
    for (std::uint32_t t = 0; t < 2; ++t) {
        const QJsonValue level = call->Params().value(TraceKey(t, "level"));
        const QJsonValue slope = call->Params().value(TraceKey(t, "slope"));
        if (!level.isUndefined()) {
            (*changes)[t].level = Finite(level);
            // The parameter was given, so an empty result can only mean a value that is no finite
            // number.
            if (!(*changes)[t].level) {
                call->Fail(kInvalidParams, QStringLiteral("%1 takes a number in the trace's unit")
                                               .arg(TraceKey(t, "level")));
                return false;
            }
        }
        if (!slope.isUndefined()) {
            if (slope == QJsonValue("rising")) {
                (*changes)[t].slope = measure::Slope::Rising;
            } else if (slope == QJsonValue("falling")) {
                (*changes)[t].slope = measure::Slope::Falling;
            } else {
                call->Fail(
                    kInvalidParams,
                    QStringLiteral("%1 takes \"rising\" or \"falling\"").arg(TraceKey(t, "slope")));
                return false;
            }
        }
    }
    return true;
}

const char* SlopeName(measure::Slope s) {
    return s == measure::Slope::Falling ? "falling" : "rising";
}

// null tells a script that no display filter is on, without an empty name to interpret.
QJsonValue FilterName(const measure::ScopeTrace& tr) {
    return tr.filter.empty() ? QJsonValue(QJsonValue::Null)
                             : QJsonValue(QString::fromStdString(tr.filter));
}

// Measures one trace on the recorded or the drawn span, but takes the positions from the recorded
// one in both cases. MeasureSpan works on raw values, ToPhysical brings them to the record's unit,
// and k brings those to the unit shown.
QJsonObject TraceMeasurement(const IMeasureService& tools, const measure::ScopeState& s,
                             std::uint32_t t, const measure::CrossingLevel& crossing,
                             bool asRecorded) {
    const measure::ScopeTrace& tr = s.traces[t];
    const measure::CTraceSpan& span = asRecorded ? tr.rawMeasured : tr.measured;
    const measure::SpanStatistics raw = measure::MeasureSpan(span, crossing);
    const double k = tr.unit.perRecordUnit;
    QJsonObject o{{"trace", static_cast<int>(t + 1)},
                  {"channel", static_cast<qint64>(tr.channel)},
                  {"label", QString::fromStdString(tr.label)},
                  {"unit", QString::fromStdString(tr.unit.text)},
                  {"level", tools.Level(t)},
                  {"slope", QLatin1String(SlopeName(tools.LevelSlope(t)))},
                  {"filter", FilterName(tr)}};
    // Without a filter there is no choice to report, so values is left out.
    if (!tr.filter.empty()) {
        o.insert("values", asRecorded ? QStringLiteral("raw") : QStringLiteral("filtered"));
    }
    // Positions in the history are the recorded span's (a filtered span is a copy).
    const measure::CTraceSpan& at = tr.rawMeasured;
    // first is the history index of the first sample still available. Where IndexAt gives none, it
    // is counted from the start of the span: First 1000 and AvailableBegin 20 give 1020.
    QJsonObject where{
        {"first", static_cast<qint64>(
                      at.IndexAt(at.AvailableBegin()).value_or(at.First() + at.AvailableBegin()))},
        {"samples", static_cast<qint64>(raw.count)}};
    // With a single part, first and samples already describe the whole span, so parts is added
    // only from two on.
    if (at.Parts().size() > 1) {
        // A sweep paused in the middle: where each part of the screen lies in the history.
        QJsonArray parts;
        for (const measure::SpanPart& p : at.Parts()) {
            parts.append(QJsonObject{{"offset", static_cast<qint64>(p.offset)},
                                     {"first", static_cast<qint64>(p.first)},
                                     {"samples", static_cast<qint64>(p.length)}});
        }
        where.insert("parts", parts);
    }
    o.insert("span", where);
    // The keys stay in the answer with null values, so a script finds the same shape with or
    // without samples. Only crossings has a true value then, 0.
    if (raw.count == 0) {
        for (const char* name : {"min", "max", "p2p", "mean", "rms", "crossing_rate"}) {
            o.insert(QLatin1String(name), QJsonValue(QJsonValue::Null));
        }
        o.insert("crossings", 0);
        return o;
    }
    const measure::PhysicalStatistics p = measure::ToPhysical(raw, tr.scale);
    // k applies to amplitudes alone: with k 1000, a minimum of -0.25 in the record's unit goes out
    // as -250. The number of crossings and their rate have no such unit and are passed on without
    // it.
    o.insert("min", p.min * k);
    o.insert("max", p.max * k);
    o.insert("p2p", p.peakToPeak * k);
    o.insert("mean", p.mean * k);
    o.insert("rms", p.rms * k);
    o.insert("crossings", static_cast<qint64>(raw.crossings));
    o.insert("crossing_rate", p.crossingRate);
    return o;
}

// Applies the levels and slopes first and measures afterwards, so the crossings in the answer are
// counted with the new ones.
void Measure(const MeasureServices& services, const CallPtr& call) {
    IMeasureService& tools = *services.measure;
    if (RefuseUnknownParams(
            call, {"trace1.level", "trace1.slope", "trace2.level", "trace2.slope", "raw"})) {
        return;
    }
    std::array<LevelChange, 2> changes;
    if (!ReadLevels(call, &changes)) {
        return;
    }
    // Measured as drawn (a display filter's output), or as recorded.
    const QJsonValue raw = call->Params().value("raw");
    if (!raw.isUndefined() && !raw.isBool()) {
        call->Fail(kInvalidParams, QStringLiteral("raw takes true or false"));
        return;
    }
    // Tested before the levels are applied, so a call refused here changes nothing.
    if (tools.Scope().frequencyMode) {
        call->Fail(kNotPossibleNow, QStringLiteral("measurements are taken in time mode only"));
        return;
    }
    if (!RunQuietly(call, [&] {
            // As typed into the panel: its field keeps the level within its range and decimals.
            for (std::uint32_t t = 0; t < 2; ++t) {
                // SetLevel takes both values at once, so the one not named is passed as it stands:
                // trace1.slope alone keeps the present level. A trace with neither is not touched.
                if (changes[t].level || changes[t].slope) {
                    tools.SetLevel(t, changes[t].level.value_or(tools.Level(t)),
                                   changes[t].slope.value_or(tools.LevelSlope(t)));
                }
            }
        })) {
        return;
    }
    // Read only now, after the levels were set. One state serves the crossing levels and both
    // traces, so all figures of an answer belong together.
    const measure::ScopeState s = tools.Scope();
    const std::array<measure::CrossingLevel, 2> crossing = tools.CrossingLevels(s);
    QJsonArray traces;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // A trace that is off is left out, so the list can be empty or hold trace 2 alone. Scripts
        // must go by the trace field, not by the place in the list.
        if (s.traces[t].on) {
            traces.append(TraceMeasurement(tools, s, t, crossing[t], raw.toBool(false)));
        }
    }
    call->Reply(QJsonObject{{"traces", traces}});
}

// ---- cursors

struct CursorChange {
    // An unset member leaves that part of the cursors as it is.
    std::optional<bool> visible;
    std::optional<std::uint32_t> trace;  // 0 or 1
    // Index 0 is the first line of a pair and index 1 the second. PlaceCursors turns t into a
    // sample, f into a bin and v into a pixel row.
    std::array<std::optional<double>, 2> t, f, v;
};

// Reads types and forms only. Whether the change suits the present mode is for
// CursorChangePossible, and c may be partly filled when this returns false.
bool ReadCursorChange(const CallPtr& call, CursorChange* c) {
    const QJsonObject& p = call->Params();
    if (const QJsonValue v = p.value("visible"); !v.isUndefined()) {
        if (!v.isBool()) {
            call->Fail(kInvalidParams, QStringLiteral("visible takes true or false"));
            return false;
        }
        c->visible = v.toBool();
    }
    if (const QJsonValue v = p.value("trace"); !v.isUndefined()) {
        const double d = v.toDouble(0);
        // Compared as doubles, so 1.5 is refused and not cut to 1.
        if (!v.isDouble() || (d != 1 && d != 2)) {
            call->Fail(kInvalidParams, QStringLiteral("trace takes 1 or 2"));
            return false;
        }
        c->trace = d == 2 ? 1 : 0;
    }
    // An absent parameter is a success that leaves out unset; only one that is present and no
    // finite number fails the call.
    const auto number = [&](const char* name, std::optional<double>* out) {
        const QJsonValue v = p.value(QLatin1String(name));
        if (v.isUndefined()) {
            return true;
        }
        *out = Finite(v);
        if (!*out) {
            call->Fail(kInvalidParams, QStringLiteral("%1 takes a number").arg(name));
            return false;
        }
        return true;
    };
    // The chain stops at the first bad number, so the call is failed only once.
    return number("t1", &c->t[0]) && number("t2", &c->t[1]) && number("f1", &c->f[0]) &&
           number("f2", &c->f[1]) && number("v1", &c->v[0]) && number("v2", &c->v[1]);
}

// Refuses what a user could not do now; true when the change may be applied.
bool CursorChangePossible(const CallPtr& call, const CursorChange& c, bool shown,
                          bool frequencyMode) {
    // The optionals are tested for being set, not for their value, so moving a cursor to 0 counts
    // as a move.
    const bool moves = c.t[0] || c.t[1] || c.f[0] || c.f[1] || c.v[0] || c.v[1];
    // visible in the same request goes before the present state: "visible": true with t1 works on
    // hidden cursors, and "visible": false with t1 is refused even when they are shown.
    if (moves && !c.visible.value_or(shown)) {
        call->Fail(kNotPossibleNow,
                   QStringLiteral("the cursors are hidden: show them with \"visible\": true"));
        return false;
    }
    // The request cannot change the mode, so the present one decides: t and v belong to time mode,
    // f to frequency mode.
    if (frequencyMode && (c.t[0] || c.t[1] || c.v[0] || c.v[1])) {
        call->Fail(kNotPossibleNow, QStringLiteral("in frequency mode the cursors are f1 and f2"));
        return false;
    }
    if (!frequencyMode && (c.f[0] || c.f[1])) {
        call->Fail(kNotPossibleNow, QStringLiteral("f1 and f2 are the cursors of frequency mode"));
        return false;
    }
    return true;
}

// Moves each named line to the nearest place the display offers. A value out of range is not
// refused but ends at an edge, and the caller learns the true place from CursorReadout. The cursor
// trace must be set before, as v1 and v2 are read in its unit.
void PlaceCursors(IMeasureService& tools, const CursorChange& c) {
    const measure::ScopeState s = tools.Scope();
    const measure::CursorGeometry& g = s.geometry;
    measure::CCursorModel& model = tools.Cursors();
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (c.t[i]) {
            // The nearest sample of the sweep, as the keyboard reaches every one of them.
            const double last =
                static_cast<double>(std::max<std::int64_t>(measure::SpanLength(g.time) - 1, 0));
            // Rounded and clamped as a double before the cast, because a huge time would not fit
            // the integer. In a sweep of 1000 samples, last is 999 and a sample of 1500 becomes
            // 999. For an empty sweep last is held at 0, since clamp needs a lower bound not above
            // the upper one.
            const double sample = std::round(*c.t[i] * measure::kSampleRate);
            model.SetTimeSample(i, static_cast<std::int64_t>(std::clamp(sample, 0.0, last)));
        }
        if (c.f[i]) {
            // The frequency of bin 1 serves as the spacing of the bins: if that were 10 Hz, 47 Hz
            // would give 4.7 and so bin 5. The clamp keeps the bin within those on the display.
            const double bin = std::round(*c.f[i] / measure::FrequencyOfBin(1));
            model.SetFrequencyBin(i, static_cast<std::uint32_t>(std::clamp(
                                         bin, static_cast<double>(measure::FirstBin(g.frequency)),
                                         static_cast<double>(measure::LastBin(g.frequency)))));
        }
        if (c.v[i]) {
            // The value in the trace's unit as a raw level, then on the nearest pixel row
            // within the display, as dragging puts it.
            const measure::ScopeTrace& tr = s.traces[model.Trace()];
            // What one raw step is worth in the unit shown. If that is 0.5, a v1 of 100 stands for
            // the raw level 200. A worth of 0 would make the division meaningless, so the raw
            // level is then taken as 0.
            const double perRaw = measure::ToPhysical(1, tr.scale) * tr.unit.perRecordUnit;
            const double raw = perRaw == 0 ? 0 : *c.v[i] / perRaw;
            const double row = measure::RowOfLevel(g.level[model.Trace()], raw);
            // A row that is not finite is replaced by 0, so Place receives a usable number in
            // every case.
            model.Place(i == 0 ? measure::CursorLine::V1 : measure::CursorLine::V2,
                        std::isfinite(row) ? row : 0, g);
        }
    }
}

// Reads everything back from the services and echoes nothing of the request, so the answer shows
// where the lines came to rest after rounding and clamping.
QJsonObject CursorReadout(IMeasureService& tools) {
    const bool shown = tools.CursorsOn();
    const std::uint32_t levelTrace = tools.Cursors().Trace();
    QJsonObject r{{"visible", shown}, {"trace", static_cast<int>(levelTrace + 1)}};
    // For hidden cursors the answer ends here, with visible and trace only.
    if (!shown) {
        return r;
    }
    // The traces are taken from this same state, so the values read under the lines fit the
    // geometry they are computed with.
    const measure::ScopeState s = tools.Scope();
    const std::array<measure::ReadoutTrace, 2> traces = tools.Readout(s);
    QJsonArray perTrace;
    if (s.frequencyMode) {
        const measure::FrequencyReadout f =
            measure::ComputeFrequencyReadout(tools.Cursors(), s.geometry, traces);
        r.insert("mode", "frequency");
        r.insert("f1", f.f1);
        r.insert("f2", f.f2);
        r.insert("df", f.df);
        for (std::uint32_t t = 0; t < 2; ++t) {
            if (!traces[t].on) {
                continue;
            }
            // A power that the readout does not have goes out as null, so both keys are present
            // for each trace that is on.
            const auto power = [](const std::optional<double>& p) {
                return p ? QJsonValue(*p) : QJsonValue(QJsonValue::Null);
            };
            perTrace.append(QJsonObject{{"trace", static_cast<int>(t + 1)},
                                        {"power_at_f1", power(f.powerAtF1[t])},
                                        {"power_at_f2", power(f.powerAtF2[t])}});
        }
        r.insert("traces", perTrace);
        return r;
    }
    const measure::TimeReadout tr =
        measure::ComputeTimeReadout(tools.Cursors(), s.geometry, traces);
    // Brings a value of trace t from the record's unit to the one shown; a missing value stays
    // missing and becomes null in Number.
    const auto display = [&](std::uint32_t t, const std::optional<double>& v) {
        return v ? std::optional<double>(*v * traces[t].unit.perRecordUnit) : std::nullopt;
    };
    r.insert("mode", "time");
    r.insert("t1", tr.t1);
    r.insert("t2", tr.t2);
    r.insert("dt", tr.dt);
    r.insert("inverse_dt", Number(tr.inverseDt));
    // v1, v2 and dv belong to one trace, the readout's levelTrace, and take its unit. The values
    // at t1 and t2 further down use the unit of their own trace.
    r.insert("unit", QString::fromStdString(traces[tr.levelTrace].unit.text));
    r.insert("v1", Number(display(tr.levelTrace, tr.v1)));
    r.insert("v2", Number(display(tr.levelTrace, tr.v2)));
    r.insert("dv", Number(display(tr.levelTrace, tr.dv)));
    for (std::uint32_t t = 0; t < 2; ++t) {
        if (!traces[t].on) {
            continue;
        }
        QJsonObject o{{"trace", static_cast<int>(t + 1)},
                      {"unit", QString::fromStdString(traces[t].unit.text)},
                      {"at_t1", Number(display(t, tr.atT1[t]))},
                      {"at_t2", Number(display(t, tr.atT2[t]))},
                      {"filter", FilterName(s.traces[t])}};
        if (!s.traces[t].filter.empty()) {
            // What is drawn above; the samples as recorded here.
            std::array<measure::ReadoutTrace, 2> recorded = traces;
            // Swaps the span of this one trace in a copy and computes again at the same cursors,
            // so raw_at_t1 and at_t1 are the recorded and the drawn value at the same time. Only
            // entry t is used from the second readout.
            recorded[t].span = s.traces[t].rawScreen;
            const measure::TimeReadout r =
                measure::ComputeTimeReadout(tools.Cursors(), s.geometry, recorded);
            // Inside this block r is the second readout and hides the answer object of the same
            // name.
            o.insert("raw_at_t1", Number(display(t, r.atT1[t])));
            o.insert("raw_at_t2", Number(display(t, r.atT2[t])));
        }
        perTrace.append(o);
    }
    r.insert("traces", perTrace);
    return r;
}

void Cursors(const MeasureServices& services, const CallPtr& call) {
    IMeasureService& tools = *services.measure;
    if (RefuseUnknownParams(call, {"visible", "trace", "t1", "t2", "f1", "f2", "v1", "v2"})) {
        return;
    }
    CursorChange change;
    // The order matters: the second check needs the change that the first one has read, and is
    // skipped when that failed. Both come before any change to the cursors.
    if (!ReadCursorChange(call, &change) ||
        !CursorChangePossible(call, change, tools.CursorsOn(), tools.Scope().frequencyMode)) {
        return;
    }
    if (!RunQuietly(call, [&] {
            // View > Cursors and the panel's trace list, as a user sets them.
            if (change.visible) {
                tools.ShowCursors(*change.visible);
            }
            // Set before PlaceCursors, which scales v1 and v2 by the model's trace: with "trace":
            // 2 and v1 in one request, v1 is in the unit of trace 2.
            if (change.trace) {
                tools.SetCursorTrace(*change.trace);
            }
            PlaceCursors(tools, change);
            // Once, after all lines are placed, and not for each of them.
            tools.Refresh();
        })) {
        return;
    }
    call->Reply(CursorReadout(tools));
}

}  // namespace

// Registers the same three names in both cases, so without a main window a client is told that the
// method is not possible now, not that it is unknown.
void AddMeasureMethods(CRemoteServer& server, const MeasureServices& services) {
    if (services.owner == nullptr || services.measure == nullptr || services.exports == nullptr) {
        for (const char* name : {"export", "measure", "cursors"}) {
            server.AddMethod(name, [](const CallPtr& call) {
                call->Fail(kNotPossibleNow,
                           QStringLiteral("%1 needs the main window").arg(call->Request().method));
            });
        }
        return;
    }
    // OnTools copies the struct, so services itself need not outlive this call. What its measure
    // and exports point to must stay valid for as long as owner is not null, because owner is all
    // that is tested later.
    const MeasureServices& t = services;
    server.AddMethod("export", OnTools(t, Export));
    server.AddMethod("measure", OnTools(t, Measure));
    server.AddMethod("cursors", OnTools(t, Cursors));
}

}  // namespace vq::remote
