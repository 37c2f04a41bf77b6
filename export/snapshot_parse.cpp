/*
 * Turns the text of a trace CSV into a Snapshot, fed one line at a time through Line() and
 * collected with Finish(). Line() sorts its input into '#' notes, the column row and data rows;
 * notes and column names wait in members until BuildTraces joins them into the snapshot's traces,
 * and DataRow then fills those. Notes count before the column row or, when none came earlier,
 * between it and the first data row. The first error is kept and stops all further parsing.
 * Finish() comes last, since it moves the snapshot out.
 */
#include "export/snapshot_csv.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include "export/csv_export.h"
#include "export/csv_text.h"

namespace vq::exporting {

namespace {

// Matched from the first character, so "#traces:" without the blank is just another note and is
// ignored.
constexpr std::string_view kTracesKey = "# traces:";
constexpr std::string_view kUnitsKey = "# units:";
constexpr std::string_view kScalingKey = "# scaling (anaMax/digMax):";

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Gives at least one item: an empty list yields one empty item, and "5,,6" yields three. A "#
// traces:" line with nothing after it is therefore refused, not taken as absent.
std::vector<std::string_view> SplitList(std::string_view s) {
    std::vector<std::string_view> items;
    while (true) {
        const std::size_t comma = s.find(',');
        items.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return items;
        }
        s.remove_prefix(comma + 1);
    }
}

// The whole text must be the number: "12x", "+5" and 2147483648 all give none.
std::optional<std::int32_t> ParseInt(std::string_view s) {
    std::int32_t v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) {
        return std::nullopt;
    }
    return v;
}

// "chan5 (uV)" -> label "chan5", unit "uV".
void SplitColumnName(std::string_view name, std::string* label, std::string* unit) {
    name = Trim(name);
    // The last " (" counts, so "a (b) (uV)" splits into label "a (b)" and unit "uV".
    const std::size_t open = name.rfind(" (");
    if (!name.empty() && name.back() == ')' && open != std::string_view::npos) {
        *label = std::string(name.substr(0, open));
        *unit = std::string(name.substr(open + 2, name.size() - open - 3));
        return;
    }
    *label = std::string(name);
    unit->clear();
}

}  // namespace

// Returns false so that callers can return it directly. `why` comes without a full stop, and the
// line named is whatever m_line holds now.
bool CSnapshotParser::Fail(const std::string& why) {
    if (m_error.empty()) {
        m_error = "line " + std::to_string(m_line) + ": " + why + ".";
    }
    return false;
}

bool CSnapshotParser::Line(std::string_view line) {
    if (!m_error.empty()) {
        return false;
    }
    // Notes and blank lines count too, so the number in an error is the line's place in the file.
    ++m_line;
    // LoadSnapshotCsv hands over at most 4097 bytes of a line at once; a piece that long is
    // refused here, so its remainder is never parsed as a separate row. A '\r' at the end counts
    // towards the limit.
    if (line.size() > kSnapshotMaxLine) {
        return Fail("the line is longer than " + std::to_string(kSnapshotMaxLine) + " characters");
    }
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (!line.empty() && line.front() == '#') {
        // Any '#' line up here, even one without a known key, settles that the notes come first;
        // those after the column row are then skipped.
        if (!m_haveColumns) {
            m_notesFirst = true;
            return HeaderComment(line);
        }
        return m_built ? true : HeaderComment(line);
    }
    if (Trim(line).empty()) {
        return true;
    }
    if (!m_haveColumns) {
        return ColumnRow(line);
    }
    // In the table layout the first data row ends the notes, so the traces are fixed here.
    if (!m_built && !BuildTraces()) {
        return false;
    }
    return DataRow(line);
}

bool CSnapshotParser::HeaderComment(std::string_view line) {
    if (line.starts_with(kTracesKey)) {
        return TraceList(line.substr(kTracesKey.size()));
    }
    if (line.starts_with(kUnitsKey)) {
        // A repeated line replaces the earlier one instead of adding to it.
        m_unitList.clear();
        for (const std::string_view u : SplitList(line.substr(kUnitsKey.size()))) {
            m_unitList.emplace_back(u);
        }
        return m_unitList.size() <= kSnapshotMaxTraces || Fail("more than 2 units are named");
    }
    if (line.starts_with(kScalingKey)) {
        return ScalingList(line.substr(kScalingKey.size()));
    }
    return true;  // other comments only describe the data
}

bool CSnapshotParser::TraceList(std::string_view list) {
    m_traceList.clear();
    for (const std::string_view name : SplitList(list)) {
        if (name != "CH1" && name != "CH2") {
            return Fail("\"" + CleanText(name) + "\" is not a trace (CH1 or CH2)");
        }
        m_traceList.push_back(name == "CH1" ? 0 : 1);
    }
    return m_traceList.size() <= kSnapshotMaxTraces || Fail("more than 2 traces are named");
}

bool CSnapshotParser::ScalingList(std::string_view list) {
    m_scaleList.clear();
    for (const std::string_view item : SplitList(list)) {
        const std::size_t slash = item.find('/');
        const auto ana = ParseInt(Trim(item.substr(0, slash)));
        const auto dig =
            slash == std::string_view::npos ? std::nullopt : ParseInt(Trim(item.substr(slash + 1)));
        if (!ana || !dig || *dig == 0) {
            return Fail("\"" + CleanText(item) +
                        "\" is not a scaling (anaMax/digMax, digMax not 0)");
        }
        // The text has anaMax first, the struct digMax: "8191/32767" becomes {32767, 8191}. The
        // unit is filled in by TracesOfColumns, as the units line may come later.
        m_scaleList.push_back(measure::PhysicalScale{*dig, *ana, {}});
    }
    return m_scaleList.size() <= kSnapshotMaxTraces || Fail("more than 2 scalings are given");
}

bool CSnapshotParser::ColumnRow(std::string_view line) {
    auto fields = SplitCsvLine(line);
    if (!fields) {
        return Fail("a quote is not closed");
    }
    if (Trim((*fields)[0]) != kTimeColumn) {
        return Fail(std::string("the first column must be \"") + kTimeColumn +
                    "\"; is this a sweep or history export?");
    }
    const std::size_t columns = fields->size() - 1;
    if (columns == 0) {
        return Fail("there is no trace column");
    }
    if (columns > kSnapshotMaxTraces) {
        return Fail(std::to_string(columns) + " trace columns; a snapshot holds at most 2");
    }
    m_columns = std::move(*fields);
    m_columnLine = m_line;
    m_haveColumns = true;
    return m_notesFirst ? BuildTraces() : true;
}

bool CSnapshotParser::BuildTraces() {
    m_built = true;
    // What is wrong with the traces is said of the column row.
    const std::size_t line = std::exchange(m_line, m_columnLine);
    const bool built = TracesOfColumns();
    m_line = line;
    return built;
}

bool CSnapshotParser::TracesOfColumns() {
    const std::size_t columns = m_columns.size() - 1;
    // A count of 0 means the file has no such line, which is allowed. Any other count must equal
    // the columns, which keeps the indexing by column below in range.
    const auto mismatch = [&](std::size_t n, const char* what) {
        return n != 0 && n != columns
                   ? Fail("the " + std::string(what) + " line names " + std::to_string(n) +
                          " traces but the table has " + std::to_string(columns) + " columns")
                   : true;
    };
    if (!mismatch(m_traceList.size(), "traces") || !mismatch(m_unitList.size(), "units") ||
        !mismatch(m_scaleList.size(), "scaling")) {
        return false;
    }
    for (std::size_t i = 0; i < columns; ++i) {
        SnapshotTrace t;
        // Without a traces line the position decides: first column CH1, second CH2.
        t.trace = m_traceList.empty() ? static_cast<std::uint32_t>(i) : m_traceList[i];
        SplitColumnName(m_columns[i + 1], &t.label, &t.unit);
        // The units line wins over the unit in the column name.
        if (!m_unitList.empty()) {
            t.unit = m_unitList[i];
        }
        if (!m_scaleList.empty()) {
            t.scale = m_scaleList[i];
            t.scale->unit = t.unit;
        }
        for (const SnapshotTrace& other : m_snapshot.traces) {
            if (other.trace == t.trace) {
                return Fail(TraceName(t.trace) + " appears twice");
            }
        }
        m_snapshot.traces.push_back(std::move(t));
    }
    return true;
}

// Needs the traces built. Each accepted row adds one time and one value per trace, keeping all the
// vectors equally long. A bad cell can leave them uneven, but the kept error stops Finish from
// returning them.
bool CSnapshotParser::DataRow(std::string_view line) {
    if (m_snapshot.time.size() >= kSnapshotMaxRows) {
        return Fail("more than " + std::to_string(kSnapshotMaxRows) + " rows");
    }
    const auto fields = SplitCsvLine(line);
    if (!fields) {
        return Fail("a quote is not closed");
    }
    const std::size_t expected = m_snapshot.traces.size() + 1;
    if (fields->size() != expected) {
        return Fail("expected " + std::to_string(expected) + " fields, found " +
                    std::to_string(fields->size()));
    }
    const auto time = ParseNumber((*fields)[0]);
    if (!time) {
        return Fail("the time \"" + CleanText((*fields)[0].substr(0, 40)) + "\" is not a number");
    }
    m_snapshot.time.push_back(*time);
    for (std::size_t i = 0; i + 1 < expected; ++i) {
        const std::string& field = (*fields)[i + 1];
        // An empty cell is a gap, not an error: "0.1,,3" stores NaN for the first trace and 3 for
        // the second.
        double v = std::numeric_limits<double>::quiet_NaN();
        if (!Trim(field).empty()) {
            const auto parsed = ParseNumber(field);
            if (!parsed) {
                return Fail("\"" + CleanText(std::string_view(field).substr(0, 40)) +
                            "\" in column " + std::to_string(i + 2) + " is not a number");
            }
            v = *parsed;
        }
        m_snapshot.traces[i].values.push_back(v);
    }
    return true;
}

std::optional<Snapshot> CSnapshotParser::Finish() {
    if (!m_error.empty()) {
        return std::nullopt;
    }
    if (!m_haveColumns) {
        Fail(std::string("no header row (\"") + kTimeColumn + ",...\") was found");
        return std::nullopt;
    }
    // Reached with a table that has no data rows; a fault in its notes is reported before the lack
    // of samples.
    if (!m_built && !BuildTraces()) {
        return std::nullopt;
    }
    if (m_snapshot.time.empty()) {
        Fail("the file holds no samples");
        return std::nullopt;
    }
    return std::move(m_snapshot);
}

std::optional<Snapshot> ParseSnapshotCsv(std::string_view text, std::string* error) {
    CSnapshotParser parser;
    while (!text.empty()) {
        // A last line without '\n' is still parsed, and a final '\n' adds no empty line after it.
        const std::size_t end = text.find('\n');
        if (!parser.Line(text.substr(0, end))) {
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    std::optional<Snapshot> s = parser.Finish();
    if (!s && error != nullptr) {
        *error = parser.Error();
    }
    return s;
}

}  // namespace vq::exporting
