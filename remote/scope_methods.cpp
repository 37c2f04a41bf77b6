/*
 * Puts the oscilloscope view under control of remote calls: it registers methods for status,
 * settings, play commands, history browsing, configuration files, screenshots and waiting, then
 * lets other modules add theirs. Handlers registered here go through OnView, check their
 * parameters before touching the view, and answer through the call's Reply or Fail. Settings are
 * reached by name through FindSetting, so `status`, `get` and `set` report the same values.
 * Actions that change the view run inside RunQuietly or RunQuietlyThen. Only `wait` keeps its
 * call: CWaitHub holds it until a packet batch, a timer, a closed connection or the stopping
 * server ends it.
 */
#include "remote/scope_methods.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>

#include "display/shown_picture.h"
#include "export/export_file.h"
#include "link/monitor_thread.h"
#include "remote/audio_methods.h"
#include "remote/measure_methods.h"
#include "remote/method_support.h"
#include "remote/neural_methods.h"
#include "remote/overview_methods.h"
#include "remote/scope_settings.h"
#include "remote/server.h"
#include "remote/snapshot_methods.h"
#include "remote/sweep_watch.h"
#include "res/resource.h"
#include "view/oscilloscope_view.h"

using namespace vq::res;

namespace vq::remote {
namespace {

constexpr capture::Mode kModeFreq = capture::Mode::Frequency;
constexpr capture::TriggerMode kTriggerNormal = capture::TriggerMode::Normal;

// Any single-shot state other than Off counts as on, so a shot that is armed and one that has
// completed look the same here; callers look at the paused flag to tell them apart.
bool SingleShotOn(const COscilloscopeView& v) {
    return v.Model().m_singleShot != capture::SingleShot::Off;
}
// Both limits are in milliseconds: 10 s when the client names no timeout, and one hour at most.
// The upper one also keeps the value well inside the int that QTimer::start takes in
// CWaitHub::Add.
constexpr qint64 kDefaultWaitMs = 10000;
constexpr qint64 kLongestWaitMs = 3600000;

using ViewPtr = QPointer<COscilloscopeView>;
using Body = std::function<void(COscilloscopeView&, const CallPtr&)>;

// Every method: refused once the view has gone (the program is closing), and taken, like a
// click, once a channel change under way is done.
MethodHandler OnView(const ViewPtr& view, Body body) {
    return OnLiveView(view, std::move(body));
}

// Uses the text the frame's indicator shows, in lower case, so that client and screen agree. A
// view without a frame falls back to the display flags, where paused is tested first and so wins
// over scrolling.
QString PlayState(const COscilloscopeView& view) {
    if (const vq::view::CViewFrame* frame = vq::view::ParentFrame(view)) {
        return frame->GetPlayIndicatorText().toLower();
    }
    if (view.Disp().m_paused) {
        return QStringLiteral("pause");
    }
    return view.Disp().m_scrolling ? QStringLiteral("scroll") : QStringLiteral("play");
}

// Names that FindSetting does not know are left out without an error, so callers that must report
// them check beforehand. A name given twice yields one entry, since the result is keyed by name.
QJsonObject Values(const COscilloscopeView& view, const QStringList& names) {
    QJsonObject values;
    for (const QString& name : names) {
        if (const Setting* s = FindSetting(name)) {
            values.insert(name, s->get(view));
        }
    }
    return values;
}

// An unknown name gives a JSON null, so a key in the status object stays present even when its
// setting does not exist.
QJsonValue Get(const COscilloscopeView& view, const QString& name) {
    const Setting* s = FindSetting(name);
    return s != nullptr ? s->get(view) : QJsonValue();
}

QJsonObject Status(const COscilloscopeView& view) {
    QJsonObject status;
    const auto& monitor = view.Pump().Monitor();
    status.insert("attached", monitor.IsRunning());
    status.insert("mode", Get(view, "mode"));
    status.insert("play", PlayState(view));
    QJsonArray traces;
    for (std::uint32_t t = 0; t < 2; ++t) {
        // Traces are counted from 0 in the model and from 1 in setting names: t = 0 gives the
        // prefix "trace1.", and so reads "trace1.enabled", "trace1.channel" and so on.
        const QString p = QStringLiteral("trace%1.").arg(t + 1);
        QJsonObject trace;
        trace.insert("enabled", Get(view, p + "enabled"));
        trace.insert("channel", Get(view, p + "channel"));
        // Channel 0 means that nothing is selected. The label is then null rather than an empty
        // string, and SelectedLabel is not asked.
        trace.insert("label",
                     view.Model().m_channel[t] != 0
                         ? QJsonValue(QString::fromStdString(view.Model().SelectedLabel(t)))
                         : QJsonValue(QJsonValue::Null));
        trace.insert("range", Get(view, p + "range"));
        trace.insert("scale", Get(view, p + "scale"));
        trace.insert("unit", QString::fromStdString(view.Model().ScaleUnitText(t)));
        trace.insert("invert", Get(view, p + "invert"));
        trace.insert("position", Get(view, p + "position"));
        traces.append(trace);
    }
    status.insert("traces", traces);
    status.insert("timebase_ms", Get(view, "timebase_ms"));
    status.insert("freq",
                  QJsonObject{{"min", Get(view, "freq.min")}, {"max", Get(view, "freq.max")}});
    status.insert("trigger", QJsonObject{{"mode", Get(view, "trigger.mode")},
                                         {"source", Get(view, "trigger.source")},
                                         {"slope", Get(view, "trigger.slope")},
                                         {"level", Get(view, "trigger.level")},
                                         {"delay_ms", Get(view, "trigger.delay_ms")},
                                         {"single_shot", Get(view, "trigger.single_shot")}});
    status.insert("channel_delay_ms", Get(view, "channel_delay_ms"));
    // The length of the first trace's history stands for both traces, here as in the answers to
    // `wait`.
    const auto history = static_cast<qint64>(view.Model().m_history[0].size());
    status.insert("history_samples", history);
    // Samples divided by samples per second. With 30 samples per ms, a history of 9000000 samples
    // gives 9000000 / 30000 = 300 s.
    status.insert("history_seconds",
                  static_cast<double>(history) / (COscilloscopeView::kSamplesPerMs * 1000.0));
    status.insert("packets", static_cast<qint64>(view.Pump().PacketCount()));
    status.insert("overruns", static_cast<qint64>(view.Pump().OverrunCount()));
    return status;
}

void MethodGet(COscilloscopeView& view, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"names"})) {
        return;
    }
    // A missing `names` asks for every setting, while an empty array asks for none and gets an
    // empty object. An explicit null is not an array and is refused.
    const QJsonValue names = call->Params().value("names");
    if (names.isUndefined()) {
        call->Reply(Values(view, SettingNames()));
        return;
    }
    if (!names.isArray()) {
        call->Fail(kInvalidParams, QStringLiteral("names must be an array of setting names"));
        return;
    }
    // The list is built completely before anything is answered, so one bad entry fails the whole
    // call and no partial result goes out. The error data carries the valid names.
    QStringList wanted;
    for (const auto& n : names.toArray()) {
        if (!n.isString() || FindSetting(n.toString()) == nullptr) {
            call->Fail(kInvalidParams,
                       QStringLiteral("unknown setting: %1")
                           .arg(n.isString() ? n.toString() : QStringLiteral("(not a string)")),
                       QJsonObject{{"settings", QJsonArray::fromStringList(SettingNames())}});
            return;
        }
        wanted << n.toString();
    }
    call->Reply(Values(view, wanted));
}

// Applies the settings from `next` on, each once the channel change the previous one began is
// done, and replies with their values.
void ApplySettings(COscilloscopeView& view, const CallPtr& call, std::vector<const Setting*> todo,
                   std::size_t next, QJsonArray applied) {
    // End of the chain. The values are read back from the view rather than copied from the
    // request, so the client sees what the settings hold after all of them were applied.
    if (next == todo.size()) {
        call->Reply(Values(view, call->Params().keys()));
        return;
    }
    const Setting& s = *todo[next];
    // The setter runs in the first callback and its result is needed in the second, which may come
    // after this function has returned. Shared ownership keeps the slot alive for both. An empty
    // optional means that the setter accepted the value.
    auto refused = std::make_shared<std::optional<SettingError>>();
    // Built before this setting runs, so `applied` names only the ones done earlier. With A, B and
    // C to do and B refused, the error says setting B, applied [A]; A keeps its new value and C is
    // not tried.
    const QJsonObject data{{"setting", s.name}, {"applied", applied}};
    RunQuietlyThen(
        view, call,
        [&view, &s, call, refused] { *refused = s.set(view, call->Params().value(s.name)); }, data,
        [&view, &s, call, todo = std::move(todo), next, applied, data, refused]() mutable {
            if (*refused) {
                call->Fail((*refused)->code, (*refused)->message, data);
                return;
            }
            applied.append(s.name);
            ApplySettings(view, call, std::move(todo), next + 1, std::move(applied));
        });
}

void MethodSet(COscilloscopeView& view, const CallPtr& call) {
    const QJsonObject& params = call->Params();
    if (params.isEmpty()) {
        call->Fail(kInvalidParams, QStringLiteral("set takes one or more settings, "
                                                  "e.g. {\"timebase_ms\": 20}"));
        return;
    }
    // Every name and value is checked before anything changes.
    for (auto it = params.begin(); it != params.end(); ++it) {
        const Setting* s = FindSetting(it.key());
        if (s == nullptr) {
            call->Fail(kInvalidParams, QStringLiteral("unknown setting: %1").arg(it.key()),
                       QJsonObject{{"settings", QJsonArray::fromStringList(SettingNames())}});
            return;
        }
        // This check looks at the value alone. A setter can still refuse a valid value when its
        // turn comes, which ApplySettings handles.
        if (auto error = CheckValue(*s, it.value())) {
            call->Fail(error->code, error->message, QJsonObject{{"setting", s->name}});
            return;
        }
    }
    // Settings are applied in the order of the Settings() table, whatever order the client wrote
    // them in. The pointers are used after this function returns, so the table must stay in place.
    std::vector<const Setting*> todo;
    for (const Setting& s : Settings()) {
        if (params.contains(s.name)) {
            todo.push_back(&s);
        }
    }
    ApplySettings(view, call, std::move(todo), 0, {});
}

// Play, Pause and Scroll as a click on their toolbar button: the button toggles, then the
// command arrives.
void RunCommand(COscilloscopeView& view, const CallPtr& call, int id) {
    if (RefuseUnknownParams(call, {})) {
        return;
    }
    if (RunQuietly(call, [&] {
            // Without a toolbar there is no button to flip, but the command is still sent.
            if (vq::view::CFrameToolBar* bar = view.ToolBar()) {
                bar->CheckButton(id, !bar->IsButtonChecked(id));
            }
            view.OnCmdMsg(id);
        })) {
        // The play state is read after the command has run, so the reply tells what the view did
        // and not what was asked for. When RunQuietly returns false, no reply is sent from here.
        call->Reply(QJsonObject{{"play", PlayState(view)}});
    }
}

void Browse(COscilloscopeView& view, const CallPtr& call, bool left) {
    if (RefuseUnknownParams(call, {})) {
        return;
    }
    // Moving through the history needs a paused display, so the call is refused while it plays or
    // scrolls instead of being ignored.
    if (!view.Disp().m_paused) {
        call->Fail(kNotPossibleNow, QStringLiteral("left and right browse the history while "
                                                   "paused"));
        return;
    }
    if (RunQuietly(call, [&] {
            left ? view.OnPlayCommand(vq::res::IDC_BUTTON_LEFT)
                 : view.OnPlayCommand(vq::res::IDC_BUTTON_RIGHT);
        })) {
        call->Reply(QJsonObject{{"view_start", view.Model().m_viewStart}});
    }
}

void OpenOrSave(COscilloscopeView& view, const CallPtr& call, bool save) {
    QString path;
    // The second check is skipped when the first has refused the call, so a call with several
    // mistakes is failed once.
    if (RefuseUnknownParams(call, {"path"}) || !ReadPath(call, true, &path)) {
        return;
    }
    const std::string file = path.toStdString();
    // A loaded file changes channels: the reply waits until they are confirmed.
    RunQuietlyThen(
        view, call,
        [&view, save, file] { save ? view.SaveConfiguration(file) : view.LoadConfiguration(file); },
        {},
        [call, path] {
            call->Reply(QJsonObject{{"path", path}});
        });
}

void Screenshot(COscilloscopeView& view, const CallPtr& call) {
    QString path;
    if (RefuseUnknownParams(call, {"path", "overlays", "window"}) ||
        !ReadPath(call, false, &path)) {
        return;
    }
    CParamReader in(call);
    const bool overlays = in.Bool("overlays").value_or(false);
    // Choice gives the index in the list: "main" is 0 and "overview" is 1. A missing parameter
    // counts as 0, the main window.
    const bool ofOverview = in.Choice("window", {"main", "overview"}).value_or(0) == 1;
    // The defaults above let reading go on past a bad parameter; this one test then ends the call
    // before any picture is taken.
    if (in.Failed()) {
        return;
    }
    // The picture alone unless asked for what the screen shows over it.
    QImage image;
    // `overlays` only affects the main window; for the overview it is accepted but makes no
    // difference.
    if (ofOverview) {
        if (!OverviewPicture(view, call, &image)) {
            return;
        }
    } else {
        image = overlays ? display::ShownPicture(view.Disp()) : view.Disp().Snapshot();
    }
    if (image.isNull()) {
        call->Fail(kNotPossibleNow, QStringLiteral("the display has no picture yet"));
        return;
    }
    // The size is returned in both forms. Without a path the picture itself follows as base64 PNG
    // under `png_base64`; with a path, the reply repeats the path instead.
    QJsonObject result{{"width", image.width()}, {"height", image.height()}};
    if (path.isEmpty()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        result.insert("png_base64", QString::fromLatin1(png.toBase64()));
        call->Reply(result);
        return;
    }
    // Encoded first, then written whole or not at all: a full disk leaves the old file as it
    // was and says why.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        call->Fail(kMessage, QStringLiteral("Unable to write \"%1\": the picture could not be "
                                            "encoded.")
                                 .arg(path));
        return;
    }
    // The string_view borrows the bytes of `png`, which must stay unchanged until the write
    // returns. An empty string back means success; any other text is passed on to the client as it
    // is.
    const std::string error = exporting::WriteWholeFile(
        path.toStdString(),
        std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    if (!error.empty()) {
        call->Fail(kMessage, QString::fromStdString(error));
        return;
    }
    result.insert("path", path);
    call->Reply(result);
}

// The pending waits of all clients. While there are any, it sees each batch of packets the
// view handles, with a look at the capture state before and after.
class CWaitHub : public QObject {
  public:
    // The server is the QObject parent and so deletes the hub. The view and its pump are held
    // through QPointers, which become null when their objects are destroyed.
    CWaitHub(COscilloscopeView& view, CRemoteServer& server)
        : QObject(&server), m_view(&view), m_watched(&view.Pump()) {
        // Before the view goes: its filter removed, the waits let go.
        connect(&server, &CRemoteServer::Stopping, this, [this] { StopWatching(); });
    }

    void Add(const CallPtr& call, bool singleShot, qint64 timeoutMs) {
        if (m_stopped) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        // The list, the timer's callback and the abandon callback share this entry. Whichever ends
        // the wait first goes through Finish, and the others then find it gone from the list. The
        // timer is filled in afterwards because its callback needs the entry.
        auto wait = std::make_shared<Pending>(Pending{call, singleShot, nullptr});
        wait->timer = new QTimer(this);
        wait->timer->setSingleShot(true);
        connect(wait->timer, &QTimer::timeout, this, [this, wait, timeoutMs] {
            Finish(wait, [&] {
                wait->call->Fail(kTimedOut,
                                 QStringLiteral("nothing ended within %1 ms").arg(timeoutMs));
            });
        });
        // A timeout of 0 does not fail the call on the spot: the timer fires once control is back
        // in the event loop.
        wait->timer->start(static_cast<int>(timeoutMs));
        // The filter is installed for the first wait only and removed with the last, so packets
        // take their normal path while nobody waits. The test must come before push_back, as the
        // list is not empty afterwards.
        if (m_pending.empty()) {
            m_watched->installEventFilter(this);
        }
        m_pending.push_back(wait);
        // A wait ends with its connection.
        call->OnAbandoned([self = QPointer<CWaitHub>(this), wait] {
            if (self != nullptr) {
                self->Finish(wait, [] {});
            }
        });
    }

  protected:
    // Takes over the delivery of a packet event so that the view's state can be compared before
    // and after it. Returning false lets an event go on to the pump as usual; returning true says
    // that it has been delivered here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Compared as a QObject: while the view is being destroyed it is no view any more.
        if (m_stopped || watched != m_watched.data() || m_inside ||
            event->type() != link::CLinkMessageEvent::EventType()) {
            return false;
        }
        // The pump hands the batch to the view right here, between the two looks.
        const SweepObservation before = Observe();
        // sendEvent passes through this same filter again. The flag makes that inner pass return
        // false, so the event reaches the pump; without it the filter would call itself without
        // end.
        m_inside = true;
        QCoreApplication::sendEvent(&m_view->Pump(), event);
        m_inside = false;
        // Handling the batch runs view code, so the view is checked again before the second look.
        if (m_view != nullptr) {
            Report(CompareObservations(before, Observe()));
        }
        // The pump has already had the event through sendEvent. Returning false would deliver the
        // same batch twice.
        return true;
    }

  private:
    struct Pending {
        CallPtr call;
        bool singleShot;
        QTimer* timer;
    };

    // Copies plain values, so the earlier observation stays as it was while the batch changes the
    // view. Needs a live view.
    SweepObservation Observe() const {
        const COscilloscopeView& v = *m_view;
        SweepObservation o;
        o.frequencyMode = v.Model().m_mode == kModeFreq;
        o.scrolling = v.Disp().m_scrolling;
        o.paused = v.Disp().m_paused;
        o.singleShot = SingleShotOn(v);
        o.normalTrigger = v.Model().m_triggerMode == kTriggerNormal;
        o.x = v.Disp().m_x;
        o.samplesLeft = v.Model().m_samplesLeft;
        o.history = v.Model().m_history[0].size();
        o.historyFull = o.history >= COscilloscopeView::kHistoryCapacity;
        o.packets = v.Pump().PacketCount();
        // The length of a sweep comes from a different place in each mode: the samples per point
        // in frequency mode, the engine's sweep length otherwise.
        o.sweepSamples = o.frequencyMode ? std::uint64_t{v.Model().m_samplesPerPoint}
                                         : std::uint64_t{v.Model().m_engine.SweepSamples()};
        return o;
    }

    // Turns one event into answers. If a sweep ends while A waits for a single shot and B for a
    // sweep, B is answered "sweep" and A stays. If the display pauses with single shot on, both
    // get "single_shot"; with it off, both fail.
    void Report(SweepEvent event) {
        if (event == SweepEvent::None) {
            return;
        }
        // A pause counts as a completed shot only while single shot is on. This is worked out
        // once, before any answer can change the view.
        const bool singleShotDone = event == SweepEvent::Paused && SingleShotOn(*m_view);
        // Answering may run client code paths: work on a copy of the list.
        const auto pending = m_pending;
        // A wait that ended while an earlier one was being answered is still in the copy, but
        // Finish no longer finds it in the real list and skips it.
        for (const auto& wait : pending) {
            if (event == SweepEvent::SweepEnded && wait->singleShot) {
                continue;  // a single shot ends with the pause, not with any sweep
            }
            Finish(wait, [&] {
                if (event == SweepEvent::Paused && !singleShotDone) {
                    wait->call->Fail(kNotPossibleNow,
                                     QStringLiteral("the display was paused while waiting"));
                } else {
                    wait->call->Reply(Result(singleShotDone ? "single_shot" : "sweep", false));
                }
            });
        }
    }

    // The one way a wait ends with an answer, and it answers at most once, since only an entry
    // still in the list gets that far. Pass a reference to a pointer held outside m_pending: one
    // into the list would dangle after the erase.
    template <typename Answer>
    void Finish(const std::shared_ptr<Pending>& wait, Answer answer) {
        const auto it = std::find(m_pending.begin(), m_pending.end(), wait);
        if (it == m_pending.end()) {
            return;
        }
        // The entry is removed, its timer stopped and the filter taken off before the answer runs,
        // so code called from the answer finds the hub consistent and may add a new wait.
        m_pending.erase(it);
        wait->timer->stop();
        // Finish can be running inside this timer's own timeout signal, so the timer is deleted
        // later, from the event loop.
        wait->timer->deleteLater();
        if (m_pending.empty() && m_watched != nullptr) {
            m_watched->removeEventFilter(this);
        }
        answer();
    }

    void StopWatching() {
        // Set first and never cleared: from here on Add refuses new waits and the filter lets
        // events pass untouched.
        m_stopped = true;
        if (m_watched != nullptr) {
            m_watched->removeEventFilter(this);
        }
        // The list is emptied before the loop, so an abandon callback that arrives later finds
        // nothing to finish.
        for (const auto& wait : std::exchange(m_pending, {})) {
            wait->timer->stop();
            wait->timer->deleteLater();
        }
    }

  public:
    // Public because Wait also answers with it directly when the shot is already complete.
    // `already` appears only in that case; its absence means that the event came while waiting.
    QJsonObject Result(const char* event, bool already) const {
        QJsonObject r{{"event", event},
                      {"history_samples", static_cast<qint64>(m_view->Model().m_history[0].size())},
                      {"packets", static_cast<qint64>(m_view->Pump().PacketCount())}};
        if (already) {
            r.insert("already", true);
        }
        return r;
    }

  private:
    QPointer<COscilloscopeView> m_view;
    QPointer<QObject> m_watched;  // the view's packet pump, which its filter is installed on
    std::list<std::shared_ptr<Pending>> m_pending;
    // True only while a batch is being passed on by eventFilter.
    bool m_inside = false;
    bool m_stopped = false;
};

void Wait(COscilloscopeView& view, CWaitHub& hub, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"until", "timeout_ms"})) {
        return;
    }
    const QJsonValue until = call->Params().value("until");
    const QJsonValue timeout = call->Params().value("timeout_ms");
    // Compared as JSON values, so a number or an explicit null is refused along with unknown
    // words. Only a missing `until` gets the default.
    if (!until.isUndefined() && until != QJsonValue("sweep") &&
        until != QJsonValue("single_shot")) {
        call->Fail(kInvalidParams, QStringLiteral("until takes \"sweep\" or \"single_shot\""));
        return;
    }
    qint64 timeoutMs = kDefaultWaitMs;
    if (!timeout.isUndefined()) {
        const double d = timeout.toDouble(-1);
        // The range is tested before the cast, so the cast only sees values that fit. It drops any
        // fraction: 1.5 becomes 1, differs from 1.5 and is refused, while 2500 passes.
        if (!timeout.isDouble() || d < 0 || d > static_cast<double>(kLongestWaitMs) ||
            d != static_cast<double>(static_cast<qint64>(d))) {
            call->Fail(
                kInvalidParams,
                QStringLiteral("timeout_ms takes a whole number from 0 to %1").arg(kLongestWaitMs));
            return;
        }
        timeoutMs = static_cast<qint64>(d);
    }
    // Without `until`, the current state decides: a single shot if that is on, otherwise the next
    // end of a sweep.
    const bool singleShot =
        until.isUndefined() ? SingleShotOn(view) : until == QJsonValue("single_shot");
    if (singleShot && !SingleShotOn(view)) {
        call->Fail(kNotPossibleNow, QStringLiteral("single shot is off"));
        return;
    }
    // A paused display ends no sweep, so waiting would only run into the timeout. Asking for
    // "sweep" is refused here even when single shot is on.
    if (view.Disp().m_paused) {
        if (singleShot) {
            // The shot completed before the wait arrived.
            call->Reply(hub.Result("single_shot", true));
        } else {
            call->Fail(kNotPossibleNow, QStringLiteral("the display is paused: no sweep will "
                                                       "end"));
        }
        return;
    }
    // Nothing is replied here; the hub now holds the call and answers it later.
    hub.Add(call, singleShot, timeoutMs);
}

}  // namespace

// Call once per server, with the view alive. The handlers keep a QPointer to the view, so they may
// outlive it.
void AddScopeMethods(CRemoteServer& server, COscilloscopeView& view,
                     const MeasureServices& services) {
    const ViewPtr v(&view);
    // Not deleted here, as the server owns it. The `wait` handler captures the bare pointer, which
    // stays valid as long as that server exists.
    auto* hub = new CWaitHub(view, server);
    server.AddMethod("status", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         if (!RefuseUnknownParams(call, {})) {
                             call->Reply(Status(view));
                         }
                     }));
    server.AddMethod("get", OnView(v, MethodGet));
    server.AddMethod("set", OnView(v, MethodSet));
    server.AddMethod("play", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         RunCommand(view, call, ID_CMD_PLAY);
                     }));
    server.AddMethod("pause", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         RunCommand(view, call, ID_CMD_PAUSE);
                     }));
    server.AddMethod("scroll", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         RunCommand(view, call, ID_CMD_SCROLL);
                     }));
    server.AddMethod("left", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         Browse(view, call, true);
                     }));
    server.AddMethod("right", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         Browse(view, call, false);
                     }));
    server.AddMethod("open", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         OpenOrSave(view, call, false);
                     }));
    server.AddMethod("save", OnView(v, [](COscilloscopeView& view, const CallPtr& call) {
                         OpenOrSave(view, call, true);
                     }));
    server.AddMethod("screenshot", OnView(v, Screenshot));
    server.AddMethod("wait", OnView(v, [hub](COscilloscopeView& view, const CallPtr& call) {
                         Wait(view, *hub, call);
                     }));
    AddMeasureMethods(server, services);
    AddNeuralMethods(server, view);
    AddAudioMethods(server, view);
    AddSnapshotMethods(server, services);
    AddOverviewMethods(server, view);
}

}  // namespace vq::remote
