#pragma once
// Reads a trace CSV in the export format back as a snapshot (reference traces). The file is
// outside input: every count is limited and every field checked, and a refusal says which line
// is wrong and why.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "measure/physical_scale.h"

namespace vq::exporting {

inline constexpr std::size_t kSnapshotMaxRows = 9000000;
inline constexpr std::size_t kSnapshotMaxLine = 4096;
inline constexpr std::size_t kSnapshotMaxTraces = 2;

struct SnapshotTrace {
    std::uint32_t trace = 0;  // 0 = CH1, 1 = CH2
    std::string label;
    std::string unit;
    std::optional<measure::PhysicalScale> scale;  // when the file says
    std::vector<double> values;                   // physical; NaN where the cell is empty
};

struct Snapshot {
    std::vector<double> time;  // seconds, one per row
    std::vector<SnapshotTrace> traces;
};

// Feeds lines (without their line ends) one by one; the first error ends the parse.
class CSnapshotParser {
  public:
    bool Line(std::string_view line);
    std::optional<Snapshot> Finish();
    const std::string& Error() const { return m_error; }

  private:
    bool Fail(const std::string& why);
    bool HeaderComment(std::string_view line);
    bool TraceList(std::string_view list);
    bool ScalingList(std::string_view list);
    bool ColumnRow(std::string_view line);
    // The traces of the column row and the notes read so far; errors name the column row.
    bool BuildTraces();
    bool TracesOfColumns();
    bool DataRow(std::string_view line);

    std::size_t m_line = 0;
    bool m_haveColumns = false;
    // Notes before the column row: they are all there is (the layout as it always was). With
    // the column row first (the table layout), the notes up to the first data row count.
    bool m_notesFirst = false;
    bool m_built = false;
    std::size_t m_columnLine = 0;
    std::vector<std::string> m_columns;
    std::vector<std::uint32_t> m_traceList;
    std::vector<std::string> m_unitList;
    std::vector<measure::PhysicalScale> m_scaleList;
    Snapshot m_snapshot;
    std::string m_error;
};

std::optional<Snapshot> ParseSnapshotCsv(std::string_view text, std::string* error);
// Errors begin with the path: '"<path>" line 12: expected 3 fields, found 2.'
std::optional<Snapshot> LoadSnapshotCsv(const std::string& path, std::string* error);

}  // namespace vq::exporting
