#pragma once
// export, measure and cursors on the remote interface: File > Export without its dialogs, the
// automatic measurements, and the cursors with their readout, through the frame's measurement
// and export services, so the window shows what the script did and says what it would have
// said to a user.
#include <QObject>
#include <QPointer>

#include <cstddef>

#include "export/export_service.h"
#include "measure/measure_service.h"
#include "measure/snapshot_service.h"

namespace vq::remote {

class CRemoteServer;

// What the methods act on: the services and the object they live and end with.
struct MeasureServices {
    MeasureServices() = default;
    MeasureServices(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): none at all
    // Any object that is every service (the frame's measurement tools).
    template <typename Tools>
    MeasureServices(Tools* tools)  // NOLINT(google-explicit-constructor)
        : owner(tools), measure(tools), exports(tools), snapshots(tools) {}

    QPointer<QObject> owner;
    measure::IMeasureService* measure = nullptr;
    exporting::IExportService* exports = nullptr;
    measure::ISnapshotService* snapshots = nullptr;
};

// The methods act on the services for as long as their owner exists; without one they are
// refused.
void AddMeasureMethods(CRemoteServer& server, const MeasureServices& services);

}  // namespace vq::remote
