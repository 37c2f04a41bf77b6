/*
 * Writes traces or power spectra as CSV text: lines starting with #, a heading row, then one line
 * per sample or frequency bin. Both writers open the file, write the header, loop over the rows
 * while polling the progress callback, and commit through Finish. A false from the callback
 * cancels the file and returns at once, while a failed write ends the loop and goes on to Finish.
 * A missing value becomes an empty cell, so the columns stay aligned when traces differ in length.
 */
#include "export/csv_export.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "export/csv_text.h"
#include "export/export_file.h"

namespace vq::exporting {

namespace {

using measure::kSampleRate;

// The unit is appended before CsvField runs, so label and unit are handled as one field. A label
// that is empty after cleaning falls back to the trace's name.
std::string ColumnName(const std::string& label, std::uint32_t trace, const std::string& unit) {
    std::string name = CleanText(label);
    if (name.empty()) {
        name = TraceName(trace);
    }
    return CsvField(name + " (" + unit + ")");
}

std::string Seconds(std::int64_t samples) {
    // Even an undivided int64 with six decimals takes 27 characters and a terminator, so 48 are
    // enough.
    std::array<char, 48> buf{};
    std::snprintf(buf.data(), buf.size(), "%.6f",
                  static_cast<double>(samples) / static_cast<double>(kSampleRate));
    return buf.data();
}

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

// Commits or reports; shared by both writers.
ExportResult Finish(CExportFile& file) {
    if (!file.Commit()) {
        return Failed(file.Error());
    }
    // A default result counts as success; the writers test it with Ok() and then fill in the row
    // count.
    return {};
}

}  // namespace

// Values in physical take precedence and are used as they are; without them the raw sample is
// scaled. A row outside physical yields nothing rather than an error, because the writer runs to
// the longest trace's end.
std::optional<double> ExportTrace::Value(std::int64_t row) const {
    if (physical != nullptr) {
        if (row < 0 || row >= static_cast<std::int64_t>(physical->size())) {
            return std::nullopt;
        }
        const double v = (*physical)[static_cast<std::size_t>(row)];
        // NaN is turned into "no value", so it leaves an empty cell and does not count as data for
        // the row.
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    if (const std::optional<std::int32_t> s = samples.At(row)) {
        return measure::ToPhysical(*s, scale);
    }
    return std::nullopt;
}

std::string TraceCsvHeader(const TraceExport& data) {
    const auto unitOf = [](const ExportTrace& t) { return CleanText(t.scale.unit, ","); };
    std::string h;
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
    // With start 1000 and 5000 samples of history, the line gives the durations of 1000 and 4000
    // samples.
    h += "# start: history index " + std::to_string(data.start) + ", " + Seconds(data.start) +
         " s after the oldest kept sample, " + Seconds(data.historyLength - data.start) +
         " s before the newest\n";
    h += kTimeColumn;
    // The headings follow the order of data.traces, and WriteTraceCsv must fill its cells in that
    // same order.
    for (const ExportTrace& t : data.traces) {
        h += ',';
        h += ColumnName(t.label, t.trace, unitOf(t));
    }
    h += '\n';
    return h;
}

ExportResult WriteTraceCsv(const std::string& path, const TraceExport& data,
                           const ProgressFn& progress) {
    CExportFile file(path);
    if (!file.Open()) {
        return Failed(file.Error());
    }
    file.Write(TraceCsvHeader(data));
    std::int64_t rows = 0;
    for (const ExportTrace& t : data.traces) {
        rows = std::max(rows, t.Rows());
    }
    const auto total = static_cast<std::uint64_t>(rows);
    std::uint64_t written = 0;
    std::string line;
    for (std::int64_t r = 0; r < rows; ++r) {
        const auto done = static_cast<std::uint64_t>(r);
        // Row 0 also reports, so an export can be cancelled before any data row is written. An
        // empty callback is skipped.
        if (done % kProgressRows == 0 && progress && !progress(done, total)) {
            file.Cancel();
            return Cancelled();
        }
        line.clear();
        AppendNumber(line, static_cast<double>(r) / static_cast<double>(kSampleRate));
        bool any = false;
        for (const ExportTrace& t : data.traces) {
            // The comma comes before the test for a value, so a missing one still holds its
            // column.
            line += ',';
            if (const std::optional<double> v = t.Value(r)) {
                AppendNumber(line, *v);
                any = true;
            }
        }
        // A row without a value in any trace is left out. The time comes from r, not from the
        // lines written, so later rows keep their correct time.
        if (any) {
            line += '\n';
            file.Write(line);
            ++written;
        }
        if (file.Failed()) {
            break;
        }
    }
    // The final call can still cancel, as nothing is committed yet. With no rows it is the only
    // call, as progress(0, 0).
    if (progress && !file.Failed() && !progress(total, total)) {
        file.Cancel();
        return Cancelled();
    }
    ExportResult result = Finish(file);
    // This can be less than the total given to progress, since skipped rows are not counted.
    result.rows = result.Ok() ? written : 0;
    return result;
}

ExportResult WriteSpectrumCsv(const std::string& path, const SpectrumExport& data,
                              const ProgressFn& progress) {
    // Tested before the file is opened, so a request without data fails without touching the path.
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
    std::string h;
    h += "# program: " + CleanText(data.program) + "\n";
    h += "# content: spectrum\n";
    h += "# sample rate: " + std::to_string(kSampleRate) + " Hz\n";
    h += "# transform: 65536 points, Hamming window, power (squared magnitude)\n";
    h += "# traces: " +
         List(data.traces, [](const SpectrumTrace& t) { return TraceName(t.trace); }) + "\n";
    h += "# channels: " +
         List(data.traces, [](const SpectrumTrace& t) { return std::to_string(t.channel); }) + "\n";
    h += "# range: " + std::to_string(data.axis.minF) + " ... " + std::to_string(data.axis.maxF) +
         " Hz\n";
    h += kFrequencyColumn;
    for (const SpectrumTrace& t : data.traces) {
        h += ',';
        h += ColumnName(t.label, t.trace, "power");
    }
    h += '\n';
    file.Write(h);

    const std::uint32_t first = measure::FirstBin(data.axis);
    const std::uint32_t last = measure::LastBin(data.axis);
    // Both ends are included: bins 10 to 19 make 10 rows. Widening first keeps the + 1 from
    // overflowing 32 bits.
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
            line += ',';
            // A missing or shorter spectrum leaves its cell empty, but the bin's line is still
            // written, unlike an empty row in the trace writer. That is why total serves as the
            // row count below.
            if (t.spectrum != nullptr && k < t.spectrum->size()) {
                line += std::to_string((*t.spectrum)[k]);
            }
        }
        line += '\n';
        file.Write(line);
    }
    ExportResult result = Finish(file);
    result.rows = result.Ok() ? total : 0;
    return result;
}

}  // namespace vq::exporting
