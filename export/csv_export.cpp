/*
 * Writes traces and spectra as CSV text with a block of "#" notes. Each writer opens the file,
 * builds the header, then formats one line per row or bin in a reused string, asking the progress
 * function at intervals whether to go on. A refusal cancels the file; otherwise the file is
 * committed at the end, and the row count is reported only if that worked. The table flag moves
 * the column line from below the notes to the very top. A trace without a value still gets its
 * comma, so columns stay aligned.
 */
#include "export/csv_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "export/csv_text.h"
#include "export/export_file.h"

namespace vq::exporting {

namespace {

using measure::kSampleRate;

// The fallback is decided after cleaning, so a label of which nothing is left also gets the
// trace's name. CsvField comes last because it has to see the whole cell, unit included.
std::string ColumnName(const std::string& label, std::uint32_t trace, const std::string& unit) {
    std::string name = CleanText(label);
    if (name.empty()) {
        name = TraceName(trace);
    }
    return CsvField(name + " (" + unit + ")");
}

// The buffer holds 47 characters and the terminator; snprintf cuts longer text there instead of
// writing past the end.
std::string FixedText(double v, int decimals) {
    std::array<char, 48> buf{};
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
    return buf.data();
}

// Six decimals keep neighbouring samples distinct: at 30000 Hz, sample 1 gives 0.000033 and sample
// 2 gives 0.000067.
std::string Seconds(std::int64_t samples) {
    return FixedText(static_cast<double>(samples) / static_cast<double>(kSampleRate), 6);
}

// "2027-01-03T17:06:02.123456Z"
std::string UtcText(double secondsSince1970) {
    // floor, not truncation, keeps the fraction from going negative before 1970: -0.25 splits into
    // second -1 and 750000 microseconds.
    const double whole = std::floor(secondsSince1970);
    auto micro = static_cast<std::int64_t>(std::llround((secondsSince1970 - whole) * 1e6));
    auto t = static_cast<std::time_t>(whole);
    // Rounding can fill up the second: a fraction of 0.9999996 becomes 1000000 microseconds, which
    // needs seven digits, so it is carried into t.
    if (micro >= 1000000) {
        micro -= 1000000;
        ++t;
    }
    std::tm utc{};
    // gmtime_r returns null when the year does not fit its field; the plain count of seconds is
    // given then.
    if (gmtime_r(&t, &utc) == nullptr) {
        return FixedText(secondsSince1970, 6);
    }
    std::array<char, 64> buf{};
    const std::size_t n = std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H:%M:%S", &utc);
    // n does not count strftime's terminator, so the fraction starts on top of it and the two
    // texts join.
    std::snprintf(buf.data() + n, buf.size() - n, ".%06lldZ", static_cast<long long>(micro));
    return buf.data();
}

// Joins without a space after the comma; an empty list gives an empty string.
template <class T, class F>
std::string List(const std::vector<T>& items, F&& text) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            out += ',';
        }
        out += text(items[i]);
    }
    return out;
}

// "CH1 spike band ..., order 2; CH2 none": the display filter of each trace exported.
template <class T>
std::string FilterList(const std::vector<T>& traces, const std::array<std::string, 2>& filters) {
    std::string out;
    for (const T& t : traces) {
        // The mask keeps the index inside the two filter texts, whatever the trace number.
        const std::string& f = filters[t.trace & 1];
        out += (out.empty() ? "" : "; ") + TraceName(t.trace) + " " +
               (f.empty() ? std::string("none") : CleanText(f));
    }
    return out;
}

// Looks only at the exported traces, so a filter set on a trace left out of the export adds no
// note.
template <class T>
bool AnyFilter(const std::vector<T>& traces, const std::array<std::string, 2>& filters) {
    return std::any_of(traces.begin(), traces.end(),
                       [&](const T& t) { return !filters[t.trace & 1].empty(); });
}

ExportResult Cancelled() {
    ExportResult r;
    r.status = ExportResult::Status::Cancelled;
    return r;
}

ExportResult Failed(const std::string& error) {
    ExportResult r;
    r.status = ExportResult::Status::Failed;
    r.error = error;
    return r;
}

// Rows [begin, end) of an export.
struct RowRange {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

// The rows where at least one trace can have a value, in order, without overlaps.
std::vector<RowRange> RowsWithValues(const std::vector<ExportTrace>& traces) {
    std::vector<RowRange> ranges;
    for (const ExportTrace& t : traces) {
        RowRange r;
        if (t.physical != nullptr) {
            // Computed values span all their rows; NaN gaps among them are left for the writer to
            // skip.
            r = {0, t.Rows()};
        } else {
            // Recorded samples are cut to what the history still holds and to the trace's own
            // rows, and never start before row 0.
            r = {std::max<std::int64_t>(t.samples.AvailableBegin(), 0),
                 std::min(t.samples.AvailableEnd(), t.Rows())};
        }
        // Drops empty ranges, and those whose end falls before their begin because the history and
        // the trace do not overlap.
        if (r.begin < r.end) {
            ranges.push_back(r);
        }
    }
    // The merge below compares each range with the last merged one only, which is enough only when
    // the begins ascend.
    std::sort(ranges.begin(), ranges.end(),
              [](const RowRange& a, const RowRange& b) { return a.begin < b.begin; });
    std::vector<RowRange> merged;
    for (const RowRange& r : ranges) {
        // Touching ranges are joined too, and max keeps a range that lies inside the previous one
        // from shortening it: 0-100, 50-200 and 200-250 become 0-250, while 300-400 stays
        // separate. Each row is thus written and counted once.
        if (!merged.empty() && r.begin <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

// Commits or reports; shared by both writers.
ExportResult Finish(CExportFile& file) {
    if (!file.Commit()) {
        return Failed(file.Error());
    }
    return {};
}

}  // namespace

// Computed values, if present, take precedence over the recorded samples. No value comes back for
// a row outside the data or a NaN, and the writer leaves that cell empty.
std::optional<double> ExportTrace::Value(std::int64_t row) const {
    if (physical != nullptr) {
        if (row < 0 || row >= static_cast<std::int64_t>(physical->size())) {
            return std::nullopt;
        }
        const double v = (*physical)[static_cast<std::size_t>(row)];
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    if (const std::optional<std::int32_t> s = samples.At(row)) {
        return measure::ToPhysical(*s, scale);
    }
    return std::nullopt;
}

// The column line is built first and used exactly once, before or after the notes. Its order of
// traces must match the cell order in WriteTraceCsv.
std::string TraceCsvHeader(const TraceExport& data) {
    const auto unitOf = [](const ExportTrace& t) { return CleanText(t.scale.unit, ","); };
    std::string columns = kTimeColumn;
    for (const ExportTrace& t : data.traces) {
        columns += ',';
        columns += ColumnName(t.label, t.trace, unitOf(t));
    }
    columns += '\n';
    std::string h;
    if (data.table) {
        // Readers that take the first line as the column names (numpy's genfromtxt with
        // names) find them there; the notes follow as comments.
        h += columns;
    }
    h += "# program: " + CleanText(data.program) + "\n";
    h += std::string("# content: ") + (data.content == TraceContent::Sweep ? "sweep" : "history") +
         "\n";
    h += "# sample rate: " + std::to_string(kSampleRate) + " Hz\n";
    h += "# traces: " + List(data.traces, [](const ExportTrace& t) { return TraceName(t.trace); }) +
         "\n";
    h += "# channels: " +
         List(data.traces, [](const ExportTrace& t) { return std::to_string(t.channel); }) + "\n";
    h += "# units: " + List(data.traces, unitOf) + "\n";
    h += "# scaling (anaMax/digMax): " +
         List(data.traces,
              [](const ExportTrace& t) {
                  return std::to_string(t.scale.anaMax) + "/" + std::to_string(t.scale.digMax);
              }) +
         "\n";
    // With start 3000 in a history of 30000 samples at 30000 Hz this reads 0.100000 s after the
    // oldest and 0.900000 s before the newest.
    h += "# start: history index " + std::to_string(data.start) + ", " + Seconds(data.start) +
         " s after the oldest kept sample, " + Seconds(data.historyLength - data.start) +
         " s before the newest\n";
    for (const ExportTrace& t : data.traces) {
        // A sweep paused in the middle: the new sweep's start beside an older sweep's rest.
        const std::vector<measure::SpanPart>& parts = data.historyParts[t.trace & 1];
        // One part or none is already described by the start line above.
        if (parts.size() < 2) {
            continue;
        }
        h += "# " + TraceName(t.trace) + " parts: " +
             List(parts,
                  [](const measure::SpanPart& p) {
                      // The last row is inclusive, hence the -1: offset 0 with length 100 reads
                      // "rows 0-99".
                      return "rows " + std::to_string(p.offset) + "-" +
                             std::to_string(p.offset + p.length - 1) + " from history index " +
                             std::to_string(p.first);
                  }) +
             "\n";
    }
    if (AnyFilter(data.traces, data.filters)) {
        h += std::string("# display filters (") +
             (data.filtered ? "the values as drawn, filtered"
                            : "not applied: the values as recorded") +
             "): " + FilterList(data.traces, data.filters) + "\n";
    }
    if (data.table && data.firstTakenIn) {
        const double at = data.firstTakenIn->time;
        // The row goes through Seconds, as the table's time column does, so this text matches that
        // row's time_s cell exactly.
        h += "# first sample: time_s " + Seconds(data.firstTakenIn->row) + " taken in at " +
             UtcText(at) + " (" + FixedText(at, 6) + " s since 1970 UTC)\n";
    }
    if (!data.table) {
        h += columns;
    }
    return h;
}

// The total is the number of rows visited, while the result counts rows written, which can be
// fewer.
ExportResult WriteTraceCsv(const std::string& path, const TraceExport& data,
                           const ProgressFn& progress) {
    CExportFile file(path);
    if (!file.Open()) {
        return Failed(file.Error());
    }
    // Only rows where some trace has a value are visited: a sweep far longer than the history
    // costs what it writes, not what it spans.
    file.Write(TraceCsvHeader(data));
    const std::vector<RowRange> ranges = RowsWithValues(data.traces);
    std::uint64_t total = 0;
    for (const RowRange& range : ranges) {
        total += static_cast<std::uint64_t>(range.end - range.begin);
    }
    std::uint64_t written = 0;
    std::uint64_t done = 0;
    std::string line;
    for (const RowRange& range : ranges) {
        for (std::int64_t r = range.begin; r < range.end; ++r, ++done) {
            // The first call comes at row 0, so an export can be cancelled before any data row. An
            // empty progress function is skipped, since calling it would throw.
            if (done % kProgressRows == 0 && progress && !progress(done, total)) {
                file.Cancel();
                return Cancelled();
            }
            line.clear();
            if (data.table) {
                // Microseconds tell the samples (33.3 us apart) apart, without the binary
                // fraction's seventeen digits.
                line += Seconds(r);
            } else {
                AppendNumber(line, static_cast<double>(r) / static_cast<double>(kSampleRate));
            }
            bool any = false;
            for (const ExportTrace& t : data.traces) {
                line += ',';
                if (const std::optional<double> v = t.Value(r)) {
                    AppendNumber(line, *v);
                    any = true;
                }
            }
            // A merged range can still hold rows where every trace lacks a value, for instance
            // NaN; they are left out, and the time column shows the gap.
            if (any) {
                line += '\n';
                file.Write(line);
                ++written;
            }
            if (file.Failed()) {
                break;
            }
        }
        // The break above leaves only the inner loop; this one keeps the next range from being
        // started after a failed write.
        if (file.Failed()) {
            break;
        }
    }
    // A last chance to cancel before the commit, with progress at its full count; it is also asked
    // when there were no rows at all.
    if (progress && !file.Failed() && !progress(total, total)) {
        file.Cancel();
        return Cancelled();
    }
    ExportResult result = Finish(file);
    result.rows = result.Ok() ? written : 0;
    return result;
}

// Both refusals come before the file object is made, so asking too early does not touch the path.
ExportResult WriteSpectrumCsv(const std::string& path, const SpectrumExport& data,
                              const ProgressFn& progress) {
    if (!data.frequencyMode) {
        return Failed(
            "The spectrum is computed in frequency mode only: switch to frequency mode and wait "
            "for the first spectrum.");
    }
    const bool any = std::any_of(data.traces.begin(), data.traces.end(), [](const auto& t) {
        return t.spectrum != nullptr && !t.spectrum->empty();
    });
    if (!any) {
        return Failed("Unable to write \"" + path + "\": no spectrum has been computed yet.");
    }
    CExportFile file(path);
    if (!file.Open()) {
        return Failed(file.Error());
    }
    std::string columns = kFrequencyColumn;
    // The sum is a divisor in the density, so without a positive one only the power column is
    // written.
    const bool density = data.windowPowerSum > 0;
    // Each trace gets one column, or three with density; the row loop below must write its cells
    // in this same order.
    for (const SpectrumTrace& t : data.traces) {
        columns += ',';
        columns += ColumnName(t.label, t.trace, "power");
        if (density) {
            const std::string unit = CleanText(t.scale.unit);
            columns += ',';
            columns += ColumnName(t.label, t.trace, unit + "^2/Hz");
            columns += ',';
            columns += ColumnName(t.label, t.trace, "dB " + unit + "^2/Hz");
        }
    }
    columns += '\n';
    std::string h;
    if (data.table) {
        h += columns;
    }
    h += "# program: " + CleanText(data.program) + "\n";
    h += "# content: spectrum\n";
    h += "# sample rate: " + std::to_string(kSampleRate) + " Hz\n";
    h += "# transform: 65536 points, Hamming window, power (squared magnitude)\n";
    h += "# power: |X[k]|^2 of the windowed A/D samples, not normalised, rounded or limited (the "
         "display rounds and limits its own copy); bin 0 also holds the power at 15000 Hz\n";
    if (density) {
        h += "# density: one-sided, in the trace's unit squared per Hz: 2 x power x (anaMax / "
             "digMax)^2 / (" +
             std::to_string(kSampleRate) + " Hz x " + NumberText(data.windowPowerSum) +
             ", the sum of the squared window factors); bin 0 not doubled\n";
        h += "# dB: 10 log10(density / 1 unit^2/Hz)\n";
    }
    h += "# traces: " +
         List(data.traces, [](const SpectrumTrace& t) { return TraceName(t.trace); }) + "\n";
    h += "# channels: " +
         List(data.traces, [](const SpectrumTrace& t) { return std::to_string(t.channel); }) + "\n";
    h += "# range: " + std::to_string(data.axis.minF) + " ... " + std::to_string(data.axis.maxF) +
         " Hz\n";
    if (AnyFilter(data.traces, data.filters)) {
        // The display filters shape the time display; the spectrum, as drawn, is the recorded
        // samples'.
        h += "# display filters (not applied: the spectrum is of the samples as recorded, as "
             "drawn): " +
             FilterList(data.traces, data.filters) + "\n";
    }
    if (!data.table) {
        h += columns;
    }
    file.Write(h);

    const std::uint32_t first = measure::FirstBin(data.axis);
    const std::uint32_t last = measure::LastBin(data.axis);
    // Both end bins are written: 100 to 109 makes 10 rows. The subtraction is done in 64 bits.
    const std::uint64_t total = std::uint64_t{last} - first + 1;
    std::string line;
    for (std::uint32_t k = first; k <= last && !file.Failed(); ++k) {
        const std::uint64_t done = k - first;
        if (done % kProgressRows == 0 && progress && !progress(done, total)) {
            file.Cancel();
            return Cancelled();
        }
        line.clear();
        AppendNumber(line, measure::FrequencyOfBin(k));
        for (const SpectrumTrace& t : data.traces) {
            // A missing or shorter spectrum leaves its cells empty from there on while the other
            // traces go on.
            const bool has = t.spectrum != nullptr && k < t.spectrum->size();
            const double power = has ? (*t.spectrum)[k] : 0;
            line += ',';
            if (has) {
                AppendNumber(line, power);
            }
            if (!density) {
                continue;
            }
            line += ',';
            // The size of one A/D unit in the trace's unit; it enters the density squared because
            // power is a squared magnitude.
            const double perRaw = measure::ToPhysical(1, t.scale);
            // Bins above 0 are doubled to make the density one-sided. With power 30000, perRaw 1,
            // a window sum of 2 and 30000 Hz, such a bin gives 60000 / 60000 = 1, or 0 dB; bin 0
            // gives 0.5, about -3 dB.
            const double d = (k == 0 ? 1.0 : 2.0) * power * perRaw * perRaw /
                             (static_cast<double>(kSampleRate) * data.windowPowerSum);
            if (has) {
                AppendNumber(line, d);
            }
            line += ',';
            // The logarithm of 0 is minus infinity, so a bin without power gets an empty dB cell
            // beside its zero density.
            if (has && d > 0) {
                AppendNumber(line, 10.0 * std::log10(d));
            }
        }
        line += '\n';
        file.Write(line);
    }
    ExportResult result = Finish(file);
    // Every bin makes a line, even one with empty cells, so the row count is the total.
    result.rows = result.Ok() ? total : 0;
    return result;
}

}  // namespace vq::exporting
