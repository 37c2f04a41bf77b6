#pragma once
// The View menu's reference traces (snapshots) as a service, for what reaches them from outside
// the window (the remote interface): each operation does what the matching command does after
// its file dialog, and reports what the command would report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vq::measure {

struct SnapshotInfo {
    std::uint32_t trace = 0;  // 0 = CH1, 1 = CH2
    std::uint32_t channel = 0;
    std::string label;
    std::string unit;
    std::uint64_t samples = 0;  // values held, gaps included
};

class ISnapshotService {
  public:
    virtual ~ISnapshotService() = default;
    ISnapshotService() = default;
    ISnapshotService(const ISnapshotService&) = delete;
    ISnapshotService& operator=(const ISnapshotService&) = delete;

    // The traces the reference holds now (none: no snapshot).
    virtual std::vector<SnapshotInfo> SnapshotTraces() const = 0;
    // View > Snapshot and View > Clear Snapshot.
    virtual void TakeSnapshot() = 0;
    virtual void ClearSnapshot() = 0;
    // Save Snapshot as CSV and Load Snapshot with `path` instead of the dialog; false when
    // nothing was written or loaded (the reason has been reported).
    virtual std::optional<std::uint64_t> SaveSnapshotTo(const std::string& path) = 0;
    virtual bool LoadSnapshotFrom(const std::string& path) = 0;
};

}  // namespace vq::measure
