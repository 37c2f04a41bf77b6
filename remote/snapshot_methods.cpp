/*
 * Registers "snapshot", which takes, clears, saves or loads a snapshot and answers with the traces
 * held afterwards. A call passes from the registered lambda to Snapshot, which checks the
 * parameters, runs the action inside RunQuietly and replies with what State then reads back. A
 * call without an action changes nothing and only gets that reading.
 */
#include "remote/snapshot_methods.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>

#include "remote/method_support.h"
#include "remote/server.h"

namespace vq::remote {
namespace {

// The position in this list is the action number that Snapshot compares and switches on, so
// reordering it changes what each word does.
const QStringList kActions = {"take", "clear", "save", "load"};

QJsonObject State(const measure::ISnapshotService& snapshots) {
    QJsonArray traces;
    // Traces count from 0 in the service and from 1 in the answer, so trace 0 goes out as 1;
    // channel 0 goes out as null.
    for (const measure::SnapshotInfo& t : snapshots.SnapshotTraces()) {
        traces.append(
            QJsonObject{{"trace", static_cast<qint64>(t.trace) + 1},
                        {"channel", t.channel != 0 ? QJsonValue(static_cast<qint64>(t.channel))
                                                   : QJsonValue(QJsonValue::Null)},
                        {"label", QString::fromStdString(t.label)},
                        {"unit", QString::fromStdString(t.unit)},
                        {"samples", static_cast<qint64>(t.samples)}});
    }
    return {{"taken", !traces.isEmpty()}, {"traces", traces}};
}

void Snapshot(const MeasureServices& services, const CallPtr& call) {
    if (RefuseUnknownParams(call, {"action", "path"})) {
        return;
    }
    CParamReader in(call);
    const std::optional<int> action = in.Choice("action", kActions);
    if (in.Failed()) {
        return;
    }
    // Without an action the optional is empty and equals neither number, so a path given then is
    // refused below.
    const bool file = action == 2 || action == 3;
    QString path;
    if (!ReadPath(call, file, &path)) {
        return;
    }
    if (!file && !path.isEmpty()) {
        call->Fail(kInvalidParams, QStringLiteral("path goes with \"save\" and \"load\" only"),
                   QJsonObject{{"setting", "path"}});
        return;
    }
    measure::ISnapshotService& snapshots = *services.snapshots;
    std::optional<std::uint64_t> rows;
    const bool quiet = RunQuietly(call, [&] {
        switch (action.value_or(-1)) {
            case 0:
                snapshots.TakeSnapshot();
                break;
            case 1:
                snapshots.ClearSnapshot();
                break;
            case 2:
                rows = snapshots.SaveSnapshotTo(path.toStdString());
                break;
            case 3:
                snapshots.LoadSnapshotFrom(path.toStdString());
                break;
            default:
                break;  // only reads
        }
    });
    if (!quiet) {
        return;
    }
    QJsonObject result = State(snapshots);
    // A save that yields no row count is answered with the state alone.
    if (action == 2 && rows) {
        result.insert("path", path);
        result.insert("rows", static_cast<qint64>(*rows));
    } else if (action == 3) {
        result.insert("path", path);
    }
    call->Reply(result);
}

}  // namespace

void AddSnapshotMethods(CRemoteServer& server, const MeasureServices& services) {
    server.AddMethod("snapshot", [services](const CallPtr& call) {
        // Tested at every call rather than once at registration, since the method stays registered
        // while the window closes.
        if (services.owner == nullptr || services.snapshots == nullptr) {
            call->Fail(kNotPossibleNow, QStringLiteral("the oscilloscope is closing"));
            return;
        }
        Snapshot(services, call);
    });
}

}  // namespace vq::remote
