#include "remote/sample_methods.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include "capture/history.h"
#include "link/packet_handler.h"
#include "remote/method_support.h"
#include "remote/server.h"
#include "view/oscilloscope_view.h"

namespace vq::remote {
namespace {

constexpr double kRate = measure::kSampleRate;
constexpr double kMaxSeconds = static_cast<double>(kMaxSamplesPerCall) / kRate;

// When samples were taken in: the wall-clock time at which an appended sample number entered
// trace 1's history (both histories grow together). Noted every few milliseconds of samples
// and at every start after a stop, so a sample's time is its noted neighbour's plus its
// distance in samples. Per packet it costs one load and a compare.
class CArrivalClock final : public QObject, public link::IPacketHandler {
  public:
    static constexpr std::uint64_t kNoteEvery = 300;  // samples: 10 ms

    CArrivalClock(COscilloscopeView& view, QObject* parent)
        : QObject(parent), m_view(&view), m_history(view.Model().m_history[0]) {
        m_lastSeen = m_history.Appended();
        view.Pump().Reader().AddHandler(*this);
    }
    ~CArrivalClock() override {
        if (m_view != nullptr) {
            m_view->Pump().Reader().RemoveHandler(*this);
        }
    }
    CArrivalClock(const CArrivalClock&) = delete;
    CArrivalClock& operator=(const CArrivalClock&) = delete;

    void OnGroupData(const link::PacketHeader* /*packet*/) override {
        const std::uint64_t n = m_history.Appended();
        const bool appended = n != m_lastSeen;
        if (appended && (!m_appending || n - m_notedAt >= kNoteEvery)) {
            m_notedAt = n;
            m_notedTime = std::chrono::system_clock::now();
            m_noted = true;
        }
        m_appending = appended;
        m_lastSeen = n;
    }

    // Seconds since 1970 (UTC) at which appended sample `number` (0 the first ever) was taken
    // in; none before any was noted.
    std::optional<double> TimeOf(std::uint64_t number) const {
        if (!m_noted) {
            return std::nullopt;
        }
        // The noted sample is number m_notedAt - 1; a later one is later by its distance.
        const double distance =
            static_cast<double>(static_cast<qint64>(number - (m_notedAt - 1))) / kRate;
        const double noted = std::chrono::duration<double>(m_notedTime.time_since_epoch()).count();
        return noted + distance;
    }

  private:
    QPointer<COscilloscopeView> m_view;
    const capture::CHistory& m_history;
    std::uint64_t m_lastSeen = 0;
    bool m_appending = false;
    bool m_noted = false;
    std::uint64_t m_notedAt = 0;
    std::chrono::system_clock::time_point m_notedTime;
};

// A whole number from `min` to `max`, or none.
std::optional<qint64> WholeNumber(const QJsonValue& v, qint64 min, qint64 max) {
    if (!v.isDouble()) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) ||
        d > static_cast<double>(max)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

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
    if (!seconds.isUndefined()) {
        if (!first.isUndefined() || !count.isUndefined()) {
            call->Fail(kInvalidParams,
                       QStringLiteral("give either seconds, or first and count, not both"));
            return std::nullopt;
        }
        const double s = seconds.toDouble(-1);
        if (!seconds.isDouble() || !std::isfinite(s) || s < 0 || s > kMaxSeconds) {
            call->Fail(kInvalidParams,
                       QStringLiteral("seconds takes a number from 0 to %1").arg(kMaxSeconds),
                       QJsonObject{{"setting", "seconds"}});
            return std::nullopt;
        }
        // The newest that many, or all the history holds when it holds fewer.
        const qint64 n = std::min(static_cast<qint64>(std::llround(s * kRate)), size);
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
    if (*f > size || *f + n > size) {
        QJsonObject data = held;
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
    return 1U << (*t - 1);
}

// Samples first ... first + count - 1 as little-endian int16, then base64.
QString Base64Samples(const capture::CHistory& h, const Range& r) {
    QByteArray raw(static_cast<qsizetype>(r.count * 2), Qt::Uninitialized);
    char* out = raw.data();
    h.ForEach(static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.first + r.count),
              [&out](std::int32_t s) {
                  const auto u = static_cast<std::uint16_t>(s);
                  *out++ = static_cast<char>(u & 0xFFU);
                  *out++ = static_cast<char>(u >> 8U);
              });
    return QString::fromLatin1(raw.toBase64());
}

void Samples(COscilloscopeView& view, const MeasureServices& services, const CArrivalClock* clock,
             const CallPtr& call) {
    if (RefuseUnknownParams(call, {"trace", "seconds", "first", "count"})) {
        return;
    }
    const capture::CHistory(&histories)[2] = view.Model().m_history;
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
    const std::uint64_t number =
        histories[0].Appended() - static_cast<std::uint64_t>(size - range->first);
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
        r.first -= size - held;
        if (r.first < 0 || r.first + r.count > held) {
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

}  // namespace

void AddSampleMethods(CRemoteServer& server, COscilloscopeView& view,
                      const MeasureServices& services) {
    if (services.owner == nullptr || services.measure == nullptr) {
        server.AddMethod("samples", [](const CallPtr& call) {
            call->Fail(kNotPossibleNow, QStringLiteral("samples needs the main window"));
        });
        return;
    }
    const QPointer<COscilloscopeView> v(&view);
    const QPointer<CArrivalClock> clock(new CArrivalClock(view, &server));
    server.AddMethod("samples", [v, clock, services](const CallPtr& call) {
        if (v == nullptr || services.owner == nullptr) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        const auto run = [v, clock, services, call] {
            if (v != nullptr && services.owner != nullptr) {
                Samples(*v, services, clock.data(), call);
            }
        };
        if (v->ChannelChangePending()) {
            // Taken once the change under way is done, as every call is.
            v->AfterChannelChange(run);
            return;
        }
        run();
    });
}

}  // namespace vq::remote
