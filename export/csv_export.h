#pragma once
// "Sweep as CSV", "History as CSV" and "Spectrum as CSV": a few '#' lines that say what the
// numbers are, a header row, then one row per sample (or spectrum bin) in physical units.
//
//   # program: Oscilloscope 1.0
//   # content: sweep
//   # sample rate: 30000 Hz
//   # traces: CH1,CH2
//   # channels: 5,129
//   # units: uV,mV
//   # scaling (anaMax/digMax): 8191/32767,5000/32767
//   # start: history index 123456, 4.1152 s after the oldest kept sample, 3.2 s before the newest
//   time_s,chan5 (uV),ainp1 (mV)
//   0,12.5,-3.05
//
// The table layout puts the header row first and the '#' lines after it, writes time_s in
// microseconds ("0.000033") and notes when the first sample was taken in:
//   # first sample: time_s 0.000000 taken in at 2027-01-03T17:06:02.123456Z (... s since 1970 UTC)
#include <string>

#include "export/export_types.h"

namespace vq::exporting {

inline constexpr const char* kTimeColumn = "time_s";
inline constexpr const char* kFrequencyColumn = "frequency_hz";
inline constexpr std::uint64_t kProgressRows = 65536;  // rows between progress calls

// The '#' lines and the header row of a trace export (in the table layout the header row
// first).
std::string TraceCsvHeader(const TraceExport& data);

// Rows: the longest span of the traces; a trace without a sample at a row leaves its cell
// empty, and a row without any sample is left out.
ExportResult WriteTraceCsv(const std::string& path, const TraceExport& data,
                           const ProgressFn& progress = {});

// Bins of the shown range, FirstBin ... LastBin of the axis; fails (writing nothing) when no
// trace has a spectrum yet.
ExportResult WriteSpectrumCsv(const std::string& path, const SpectrumExport& data,
                              const ProgressFn& progress = {});

}  // namespace vq::exporting
