/*
 * Hands out recorded samples, either once per call or as a stream of notifications to connections
 * that have subscribed. A single call turns the range asked for into history positions, checks
 * them and sends the samples as base64 with their scale. A subscription has a timer instead: each
 * tick collects what the histories have gained, drops the oldest blocks beyond its limit and sends
 * what the connection will take. A hub keeps one subscription per connection and also passes
 * capture events on. Positions count from the oldest sample held and shift as the history moves
 * on, while sample numbers count everything appended, so the stream keeps its place by number.
 */
#include "remote/sample_methods.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <utility>

#include "capture/history.h"
#include "link/packet_handler.h"
#include "remote/arrival_clock.h"
#include "remote/method_support.h"
#include "remote/server.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

constexpr double kRate = kSampleRate;
// Derived from the sample limit, so that "seconds" and "count" allow the same longest stretch.
constexpr double kMaxSeconds = static_cast<double>(kMaxSamplesPerCall) / kRate;

// A whole number from `min` to `max`, or none.
std::optional<qint64> WholeNumber(const QJsonValue& v, qint64 min, qint64 max) {
    // A number sent as a string is refused, not converted.
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    // 3.0 passes, 3.5 does not. The range is checked before the cast below, since converting a
    // double that does not fit the integer is undefined.
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) ||
        d > static_cast<double>(max)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

// Covers positions first up to, but not including, first + count. Position 0 is the oldest sample
// held, and a count of 0 is an empty range.
struct Range {
    qint64 first = 0;
    qint64 count = 0;
};

// The positions asked for, checked against a history of `size` samples; none when the call
// has failed.
std::optional<Range> ReadRange(const CallPtr& call, qint64 size) {
    const QJsonObject& p = call->Params();
    const QJsonValue seconds = p.value("seconds");
    const QJsonValue first = p.value("first");
    const QJsonValue count = p.value("count");
    const QJsonObject held{{"history_samples", size}};
    // Two ways to ask: the newest stretch by time, or exact positions. Mixing them is refused.
    if (!seconds.isUndefined()) {
        if (!first.isUndefined() || !count.isUndefined()) {
            call->Fail(kInvalidParams,
                       QStringLiteral("give either seconds, or first and count, not both"));
            return std::nullopt;
        }
        // The default of -1 makes a value that is not a number fall under the same refusal as a
        // negative one.
        const double s = seconds.toDouble(-1);
        if (!seconds.isDouble() || !std::isfinite(s) || s < 0 || s > kMaxSeconds) {
            call->Fail(kInvalidParams,
                       QStringLiteral("seconds takes a number from 0 to %1").arg(kMaxSeconds),
                       QJsonObject{{"setting", "seconds"}});
            return std::nullopt;
        }
        // The newest that many, or all the history holds when it holds fewer.
        const qint64 n = std::min(static_cast<qint64>(std::llround(s * kRate)), size);
        // The range ends at the newest sample: with 20000 held and 15000 asked for, it starts at
        // position 5000.
        return Range{size - n, n};
    }
    if (first.isUndefined()) {
        call->Fail(kInvalidParams, QStringLiteral("give seconds, or first (and count)"));
        return std::nullopt;
    }
    const std::optional<qint64> f = WholeNumber(first, 0, kMaxSamplesPerCall);
    if (!f) {
        call->Fail(kInvalidParams,
                   QStringLiteral("first takes a history position, a whole number from 0"),
                   QJsonObject{{"setting", "first"}, {"history_samples", size}});
        return std::nullopt;
    }
    // The min keeps this from going negative: a first beyond the end gives 0 here and is refused
    // further down.
    qint64 n = size - std::min(*f, size);  // the rest of the history
    if (!count.isUndefined()) {
        const std::optional<qint64> c = WholeNumber(count, 0, kMaxSamplesPerCall);
        if (!c) {
            call->Fail(kInvalidParams,
                       QStringLiteral("count takes a whole number from 0 to %1 (300 s)")
                           .arg(kMaxSamplesPerCall),
                       QJsonObject{{"setting", "count"}});
            return std::nullopt;
        }
        n = *c;
    }
    // Unlike "seconds", positions are not cut to fit. With 1000 samples held, first 990 and count
    // 20 would reach 1010, and the call fails naming positions 990 ... 1009. First 1000 with count
    // 0 is allowed and empty.
    if (*f > size || *f + n > size) {
        QJsonObject data = held;
        // Blames count whenever it was given, even if first alone lies outside.
        data.insert("setting", count.isUndefined() ? "first" : "count");
        const QString asked =
            n <= 1 ? QStringLiteral("position %1 is").arg(*f)
                   : QStringLiteral("positions %1 ... %2 are").arg(*f).arg(*f + n - 1);
        call->Fail(
            kInvalidParams,
            QStringLiteral("%1 outside the history, which holds %2 samples (from position 0)")
                .arg(asked)
                .arg(size),
            data);
        return std::nullopt;
    }
    return Range{*f, n};
}

// The traces asked for (bit t for trace t), or 0 when the call has failed.
unsigned ReadTraces(const CallPtr& call, const measure::ScopeState& s) {
    const QJsonValue trace = call->Params().value("trace");
    if (trace.isUndefined()) {
        // Without the parameter, whatever is switched on: both traces give 3, only the second
        // gives 2.
        const unsigned on = (s.traces[0].on ? 1U : 0U) | (s.traces[1].on ? 2U : 0U);
        if (on == 0) {
            call->Fail(kNotPossibleNow, QStringLiteral("No trace is switched on."));
        }
        return on;
    }
    const std::optional<qint64> t = WholeNumber(trace, 1, 2);
    if (!t) {
        call->Fail(kInvalidParams, QStringLiteral("trace takes 1 or 2"),
                   QJsonObject{{"setting", "trace"}});
        return 0;
    }
    if (!s.traces[*t - 1].on) {
        call->Fail(kNotPossibleNow, QStringLiteral("trace %1 is switched off").arg(*t));
        return 0;
    }
    // Trace numbers start at 1 for the client and bits at 0 here, so trace 2 becomes the value 2.
    return 1U << (*t - 1);
}

// Samples first ... first + count - 1 as little-endian int16, then base64.
QString Base64Samples(const capture::CHistory& h, const Range& r) {
    // Left uninitialized because the loop fills every byte. That holds only when the history has
    // the whole range, which callers must check first.
    QByteArray raw(static_cast<qsizetype>(r.count * 2), Qt::Uninitialized);
    char* out = raw.data();
    h.ForEach(static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.first + r.count),
              [&out](std::int32_t s) {
                  // Keeps the low 16 bits, and the shifts fix the byte order whatever the
                  // machine's own: -2 becomes 0xFFFE and goes out as FE FF.
                  const auto u = static_cast<std::uint16_t>(s);
                  *out++ = static_cast<char>(u & 0xFFU);
                  *out++ = static_cast<char>(u >> 8U);
              });
    return QString::fromLatin1(raw.toBase64());
}

// Answers one "samples" call. Positions are understood in the first trace's history and carried
// over to the other trace, so both traces' data cover the same moments.
void Samples(COscilloscopeView& view, const MeasureServices& services, const CArrivalClock* clock,
             const CallPtr& call) {
    if (RefuseUnknownParams(call, {"trace", "seconds", "first", "count"})) {
        return;
    }
    const capture::CHistory(&histories)[2] = view.Model().m_history;
    // The first trace's history is the yardstick for the positions, even if only the second trace
    // is asked for.
    const auto size = static_cast<qint64>(histories[0].size());
    const std::optional<Range> range = ReadRange(call, size);
    if (!range) {
        return;
    }
    const measure::ScopeState s = services.measure->Scope();
    const unsigned traces = ReadTraces(call, s);
    if (traces == 0) {
        return;
    }
    // Turns the position into a sample number, which the clock needs. With 50000 appended, 30000
    // held and position 29000, the sample lies 1000 before the end and has number 49000.
    const std::uint64_t number =
        histories[0].Appended() - static_cast<std::uint64_t>(size - range->first);
    // Without a clock, or when it knows no time for this number, the reply carries null.
    const std::optional<double> time = clock != nullptr ? clock->TimeOf(number) : std::nullopt;
    QJsonObject result{{"rate", kRate},
                       {"first", range->first},
                       {"count", range->count},
                       {"history_samples", size},
                       {"time", time ? QJsonValue(*time) : QJsonValue(QJsonValue::Null)}};
    QJsonArray out;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if ((traces & (1U << t)) == 0) {
            continue;
        }
        const measure::ScopeTrace& tr = s.traces[t];
        // One A/D step in the unit the trace's range shows.
        const double scale = measure::ToPhysical(1, tr.scale) * tr.unit.perRecordUnit;
        // Histories of the two traces hold the same sample times; a shorter one (a trace that
        // has just been switched on) has only its newest.
        const auto held = static_cast<qint64>(histories[t].size());
        Range r = *range;
        // Lines the two histories up at their newest ends. With 1000 samples in the first and 400
        // here, position 700 becomes 100, while position 500 becomes -100 and is not held.
        r.first -= size - held;
        if (r.first < 0 || r.first + r.count > held) {
            // One trace that lacks the range fails the whole call; no partial answer is sent.
            call->Fail(kNotPossibleNow,
                       QStringLiteral("trace %1 does not hold these positions").arg(t + 1));
            return;
        }
        out.append(QJsonObject{
            {"trace", static_cast<int>(t + 1)},
            {"channel", static_cast<qint64>(tr.channel)},
            {"label", QString::fromStdString(tr.label)},
            {"unit", QString::fromStdString(tr.unit.text)},
            {"scale", scale},
            {"filtered", view.Neural().DisplayFilter(t).kind != vq::dsp::FilterKind::None},
            {"data", Base64Samples(histories[t], r)}});
    }
    result.insert("traces", out);
    call->Reply(result);
}

// ---- subscriptions: live samples as notifications on the subscriber's connection

constexpr qint64 kMinIntervalMs = 20;
// Twice this is also the shortest queue a subscriber may ask for, 100 ms, so that even the slowest
// interval has room for more than one block.
constexpr qint64 kMaxIntervalMs = 50;
constexpr qint64 kDefaultQueueMs = 1000;
constexpr qint64 kMaxQueueMs = 10000;
// Notification bytes the connection may hold unread before further blocks wait in the queue
// (where they are bounded and dropped): a client that stops reading costs this and the queue.
constexpr std::size_t kMaxInFlight = std::size_t{256} << 10;
// Events have a limit of their own, because the samples' limit does not count them.
constexpr std::size_t kMaxQueuedEvents = 1000;

// Compact JSON contains no line breaks, so the newline at the end marks exactly one notification.
QByteArray NotificationLine(const char* method, const QJsonObject& params) {
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

class CSampleHub;

// One connection's subscription: every interval it takes what the histories gained into its
// queue (at most queue_ms of samples; older blocks drop and are counted), then hands the
// connection as much as it takes without holding more than kMaxInFlight unread.
class CSubscription final : public QObject {
  public:
    // Subscribe works out traces and queueSamples for each call; the interval and events keep
    // these defaults unless the client sets them.
    struct Options {
        unsigned traces = 3;
        int intervalMs = 20;
        bool events = false;
        qint64 queueSamples = 30000;
    };
    CSubscription(CSampleHub& hub, PeerPtr peer, const Options& options);
    const Options& Settings() const { return m_options; }
    std::uint64_t Next() const { return m_next; }
    void Event(const QJsonObject& params);
    void Tick();

  private:
    // Either samples or an event. Both share one queue so that the client gets them in the order
    // in which they were queued.
    struct Block {
        std::uint64_t number = 0;  // sample number of the first sample
        qint64 first = 0;          // its history position when taken
        qint64 count = 0;
        QJsonArray traces;
        bool isEvent = false;
        QJsonObject event;
    };
    void Collect();
    void Bound();
    void SendSome();

    // The hub is also this object's QObject parent, so it outlives the reference.
    CSampleHub& m_hub;
    PeerPtr m_peer;
    Options m_options;
    QTimer m_timer;
    std::deque<Block> m_queue;
    // The sum of count over the sample blocks in m_queue. Whoever adds or removes a block must
    // adjust it, as must m_queuedEvents for events.
    qint64 m_queuedSamples = 0;
    std::size_t m_queuedEvents = 0;
    // Number of the first sample not yet collected.
    std::uint64_t m_next = 0;
    // Counts the "samples" notifications sent, so blocks dropped from the queue leave no gap in
    // it; those show in the "dropped" count and the sample numbers.
    std::uint64_t m_sequence = 0;
    std::uint64_t m_dropped = 0;  // blocks since the last notification
};

// The server's subscriptions, and the capture listener that tells those that asked for events.
// The listener is attached only while one of them wants events.
class CSampleHub final : public QObject, public capture::ICaptureListener {
  public:
    CSampleHub(COscilloscopeView& view, const MeasureServices& services, CArrivalClock* clock,
               QObject* parent)
        : QObject(parent), m_view(&view), m_services(services), m_clock(clock) {}
    // The engine must not keep a listener that is gone.
    ~CSampleHub() override { Listen(false); }
    CSampleHub(const CSampleHub&) = delete;
    CSampleHub& operator=(const CSampleHub&) = delete;

    COscilloscopeView* View() const { return m_view.data(); }
    const MeasureServices& Services() const { return m_services; }
    const CArrivalClock* Clock() const { return m_clock.data(); }

    void Subscribe(const CallPtr& call);
    void Unsubscribe(const CallPtr& call);

    // The engine counts traces from 0, the client from 1.
    void OnTriggered(std::uint32_t source, std::int32_t pos) override {
        Tell(QJsonObject{
            {"event", "trigger"}, {"trace", static_cast<int>(source + 1)}, {"position", pos}});
    }
    void OnSweepEnded(std::int32_t first, std::uint32_t samples) override {
        Tell(QJsonObject{{"event", "sweep_end"},
                         {"position", first},
                         {"samples", static_cast<qint64>(samples)}});
    }
    void OnSingleShotDone() override { Tell(QJsonObject{{"event", "single_shot"}}); }

  private:
    // Event only puts the event in a queue. Nothing is sent here, so no connection can close and
    // change the map while the loop walks it.
    void Tell(const QJsonObject& event) {
        for (const auto& [peer, sub] : m_subscriptions) {
            if (sub->Settings().events) {
                sub->Event(event);
            }
        }
    }
    void Remove(const CPeer* peer) {
        const auto it = m_subscriptions.find(peer);
        // Finding nothing is normal: a connection that unsubscribed earlier still reports its
        // closing.
        if (it != m_subscriptions.end()) {
            it->second->deleteLater();  // it may be on the stack: its own send closed the peer
            m_subscriptions.erase(it);
        }
        // Comes after the erase, so that the last subscription wanting events also detaches the
        // listener.
        UpdateListening();
    }
    void UpdateListening() {
        bool events = false;
        for (const auto& [peer, sub] : m_subscriptions) {
            events = events || sub->Settings().events;
        }
        Listen(events);
    }
    // Acts only on a change, so the listener is never attached twice. Once the view is gone its
    // engine is no longer touched.
    void Listen(bool on) {
        if (on == m_listening || m_view == nullptr) {
            return;
        }
        if (on) {
            m_view->Model().m_engine.AddListener(this);
        } else {
            m_view->Model().m_engine.RemoveListener(this);
        }
        m_listening = on;
    }

    QPointer<COscilloscopeView> m_view;
    MeasureServices m_services;
    QPointer<CArrivalClock> m_clock;
    // The key is only compared, never followed. The subscriptions belong to the hub as its QObject
    // children, so the map holds plain pointers.
    std::map<const CPeer*, CSubscription*> m_subscriptions;
    bool m_listening = false;
};

CSubscription::CSubscription(CSampleHub& hub, PeerPtr peer, const Options& options)
    : QObject(&hub), m_hub(hub), m_peer(std::move(peer)), m_options(options) {
    m_next = m_hub.View()->Model().m_history[0].Appended();  // from the newest on
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    // The timer repeats, and the first block goes out one interval after subscribing at the
    // earliest.
    m_timer.start(m_options.intervalMs);
}

void CSubscription::Event(const QJsonObject& params) {
    if (m_queuedEvents >= kMaxQueuedEvents) {
        return;  // a client that does not read; its samples are dropped meanwhile too
    }
    Block b;
    b.isEvent = true;
    b.event = params;
    m_queue.push_back(std::move(b));
    ++m_queuedEvents;
}

// The order matters: new samples are added first, then the queue is cut to its limit, and only
// then is anything sent. A client that has fallen behind thus gets the newest stretch and not a
// backlog beyond its limit.
void CSubscription::Tick() {
    // With a closed peer nothing is gathered any more; the hub removes the subscription when it
    // hears of the closing.
    if (m_hub.View() == nullptr || !m_peer->Open()) {
        return;
    }
    Collect();
    Bound();
    SendSome();
}

// Takes everything appended since the last tick as one block, so its size follows the real
// progress and not the timer's accuracy.
void CSubscription::Collect() {
    const capture::CHistory(&histories)[2] = m_hub.View()->Model().m_history;
    const std::uint64_t newest = histories[0].Appended();
    // Number of the oldest sample still held. With 50000 appended and 30000 held it is 20000; if
    // m_next is 49400, the block has 600 samples and starts at position 29400.
    const std::uint64_t oldest = newest - histories[0].size();
    if (m_next < oldest) {
        ++m_dropped;  // gone from the history (cleared at Play) before it was taken
        m_next = oldest;
    }
    // Nothing new, for instance while the capture stands still: no empty block is queued.
    if (newest <= m_next) {
        return;
    }
    auto count = static_cast<qint64>(newest - m_next);
    // More came in than the whole queue may hold, so only the newest part is taken. The loss
    // counts as one dropped block whatever its length; the jump in "number" tells the client how
    // many samples are missing.
    if (count > m_options.queueSamples) {
        ++m_dropped;
        m_next = newest - static_cast<std::uint64_t>(m_options.queueSamples);
        count = m_options.queueSamples;
    }
    Block b;
    b.number = m_next;
    b.first = static_cast<qint64>(m_next - oldest);
    b.count = count;
    // Channel, unit and scale are read now and stored with the block, so they stay with their
    // samples even if the settings change before it is sent.
    const measure::ScopeState s = m_hub.Services().measure->Scope();
    for (std::uint32_t t = 0; t < 2; ++t) {
        if ((m_options.traces & (1U << t)) == 0) {
            continue;
        }
        const capture::CHistory& h = histories[t];
        const std::uint64_t hOldest = h.Appended() - h.size();
        if (m_next < hOldest || h.Appended() < newest) {
            continue;  // a history that does not hold these samples (never the case today)
        }
        // The position is worked out anew from this history's own oldest sample, as the two may
        // hold different amounts.
        const Range r{static_cast<qint64>(m_next - hOldest), count};
        const measure::ScopeTrace& tr = s.traces[t];
        b.traces.append(
            QJsonObject{{"trace", static_cast<int>(t + 1)},
                        {"channel", static_cast<qint64>(tr.channel)},
                        {"unit", QString::fromStdString(tr.unit.text)},
                        {"scale", measure::ToPhysical(1, tr.scale) * tr.unit.perRecordUnit},
                        {"data", Base64Samples(h, r)}});
    }
    // The next block starts exactly where this one ends, so blocks neither overlap nor leave a gap
    // unless samples were lost.
    m_next = newest;
    m_queuedSamples += count;
    m_queue.push_back(std::move(b));
}

// Removes whole blocks from the old end until the samples fit. With a limit of 30000 and blocks of
// 600, fifty fit; the 51st makes 30600, and the oldest goes.
void CSubscription::Bound() {
    while (m_queuedSamples > m_options.queueSamples && !m_queue.empty()) {
        Block& front = m_queue.front();
        // An event older than a block that has to go is lost with it. It is not counted in
        // "dropped", which covers samples only.
        if (front.isEvent) {
            --m_queuedEvents;
        } else {
            m_queuedSamples -= front.count;
            ++m_dropped;
        }
        m_queue.pop_front();
    }
}

// Sends from the old end until the queue is empty or the connection holds enough unread. The limit
// is tested before each send, so the last notification may go beyond it.
void CSubscription::SendSome() {
    // The peer may close during a send (the client went): then it is no longer open.
    while (!m_queue.empty() && m_peer->Open() && m_peer->Pending() < kMaxInFlight) {
        // The block is out of the queue and its counters are settled before the send, which may
        // close the connection and set off the removal of this subscription.
        Block b = std::move(m_queue.front());
        m_queue.pop_front();
        if (b.isEvent) {
            --m_queuedEvents;
            m_peer->Send(NotificationLine("event", b.event));
            continue;
        }
        m_queuedSamples -= b.count;
        // Looked up when sending, not when collecting; the sample number stays valid in between,
        // while the stored position is only that of the moment of taking.
        const std::optional<double> time =
            m_hub.Clock() != nullptr ? m_hub.Clock()->TimeOf(b.number) : std::nullopt;
        // Reports the drops since the previous "samples" notification and starts the count again
        // from 0. Events carry no such count.
        m_peer->Send(NotificationLine(
            "samples",
            QJsonObject{{"sequence", static_cast<qint64>(m_sequence++)},
                        {"number", static_cast<qint64>(b.number)},
                        {"first", b.first},
                        {"count", b.count},
                        {"rate", kRate},
                        {"time", time ? QJsonValue(*time) : QJsonValue(QJsonValue::Null)},
                        {"dropped", static_cast<qint64>(std::exchange(m_dropped, 0))},
                        {"traces", b.traces}}));
    }
}

// Checks every parameter and the connection before it creates anything, so a refused call leaves
// no timer or listener behind.
void CSampleHub::Subscribe(const CallPtr& call) {
    if (RefuseUnknownParams(call, {"trace", "interval_ms", "events", "queue_ms"})) {
        return;
    }
    const QJsonObject& p = call->Params();
    CSubscription::Options o;
    if (const QJsonValue v = p.value("interval_ms"); !v.isUndefined()) {
        const std::optional<qint64> ms = WholeNumber(v, kMinIntervalMs, kMaxIntervalMs);
        if (!ms) {
            call->Fail(kInvalidParams,
                       QStringLiteral("interval_ms takes %1 ... %2")
                           .arg(kMinIntervalMs)
                           .arg(kMaxIntervalMs),
                       QJsonObject{{"setting", "interval_ms"}});
            return;
        }
        o.intervalMs = static_cast<int>(*ms);
    }
    qint64 queueMs = kDefaultQueueMs;
    if (const QJsonValue v = p.value("queue_ms"); !v.isUndefined()) {
        const std::optional<qint64> ms = WholeNumber(v, kMaxIntervalMs * 2, kMaxQueueMs);
        if (!ms) {
            call->Fail(
                kInvalidParams,
                QStringLiteral("queue_ms takes %1 ... %2").arg(kMaxIntervalMs * 2).arg(kMaxQueueMs),
                QJsonObject{{"setting", "queue_ms"}});
            return;
        }
        queueMs = *ms;
    }
    // Multiplies before dividing, so parts of a second are kept: at a rate of 30000, 100 ms gives
    // 3000 samples and not 0.
    o.queueSamples = queueMs * static_cast<qint64>(kRate) / 1000;
    if (const QJsonValue v = p.value("events"); !v.isUndefined()) {
        if (!v.isBool()) {
            call->Fail(kInvalidParams, QStringLiteral("events takes true or false"),
                       QJsonObject{{"setting", "events"}});
            return;
        }
        o.events = v.toBool();
    }
    const measure::ScopeState s = m_services.measure->Scope();
    // The choice is fixed here for as long as the subscription lasts; without "trace" it is the
    // traces that are on at this moment.
    o.traces = ReadTraces(call, s);
    if (o.traces == 0) {
        return;
    }
    const PeerPtr& peer = call->Peer();
    if (peer == nullptr || !peer->Open()) {
        call->Fail(kNotPossibleNow, QStringLiteral("a subscription needs a connection"));
        return;
    }
    // One subscription per connection, since the connection is the key in the map. To change the
    // options a client unsubscribes and subscribes again.
    if (m_subscriptions.count(peer.get()) != 0) {
        call->Fail(kNotPossibleNow,
                   QStringLiteral("this connection is subscribed already: unsubscribe first"));
        return;
    }
    auto* sub = new CSubscription(*this, peer, o);
    m_subscriptions.emplace(peer.get(), sub);
    const CPeer* key = peer.get();
    // The connection may outlive the hub, hence the guarded pointer. The key serves only to find
    // the entry again.
    peer->OnClosed([self = QPointer<CSampleHub>(this), key] {
        if (self != nullptr) {
            self->Remove(key);
        }
    });
    // After the new entry is in the map, as this looks through all of them for one that wants
    // events.
    UpdateListening();
    QJsonArray traces;
    for (std::uint32_t t = 0; t < 2; ++t) {
        if ((o.traces & (1U << t)) != 0) {
            traces.append(static_cast<int>(t + 1));
        }
    }
    // The timer cannot have fired yet, so "number" is where the live samples start. A client can
    // use it to join them to samples it fetched before.
    call->Reply(QJsonObject{{"subscribed", true},
                            {"traces", traces},
                            {"interval_ms", o.intervalMs},
                            {"queue_ms", queueMs},
                            {"events", o.events},
                            {"rate", kRate},
                            {"number", static_cast<qint64>(sub->Next())}});
}

// Not being subscribed is no error: the answer is then false. Blocks still waiting in the queue
// are not sent any more.
void CSampleHub::Unsubscribe(const CallPtr& call) {
    if (RefuseUnknownParams(call, {})) {
        return;
    }
    const PeerPtr& peer = call->Peer();
    const bool was = peer != nullptr && m_subscriptions.count(peer.get()) != 0;
    if (was) {
        Remove(peer.get());
    }
    call->Reply(QJsonObject{{"unsubscribed", was}});
}

}  // namespace

void AddSampleMethods(CRemoteServer& server, COscilloscopeView& view,
                      const MeasureServices& services) {
    // The names are registered all the same, so that a client learns why they do not work instead
    // of finding them unknown.
    if (services.owner == nullptr || services.measure == nullptr) {
        for (const char* name : {"samples", "subscribe", "unsubscribe"}) {
            server.AddMethod(name, [](const CallPtr& call) {
                call->Fail(kNotPossibleNow,
                           QStringLiteral("%1 needs the main window").arg(call->Request().method));
            });
        }
        return;
    }
    const QPointer<COscilloscopeView> v(&view);
    const QPointer<CArrivalClock> clock(new CArrivalClock(view, &server));
    const QPointer<CSampleHub> hub(new CSampleHub(view, services, clock.data(), &server));
    // Wraps a method of the hub with the checks both subscription calls need. They run at each
    // call, since view, hub or owner may have gone since registration.
    const auto onHub = [v, hub, services](void (CSampleHub::*method)(const CallPtr&)) {
        return [v, hub, services, method](const CallPtr& call) {
            if (v == nullptr || hub == nullptr || services.owner == nullptr) {
                call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
                return;
            }
            ((*hub).*method)(call);
        };
    };
    server.AddMethod("subscribe", onHub(&CSampleHub::Subscribe));
    server.AddMethod("unsubscribe", onHub(&CSampleHub::Unsubscribe));
    server.AddMethod("samples", [v, clock, services](const CallPtr& call) {
        if (v == nullptr || services.owner == nullptr) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        // Checks the pointers again because it may run much later, after a channel change. It
        // keeps its own copy of the call, so that it can still be answered then.
        const auto run = [v, clock, services, call] {
            if (v != nullptr && services.owner != nullptr) {
                Samples(*v, services, clock.data(), call);
            }
        };
        if (v->ChannelChange().Pending()) {
            // Taken once the change under way is done, as every call is.
            v->ChannelChange().WhenIdle(run);
            return;
        }
        run();
    });
}

}  // namespace vq::remote
