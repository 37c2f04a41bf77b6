#pragma once
// "History as WAV": the raw A/D values as 16-bit PCM at 30000 Hz, one channel per trace, the
// scaling in the file's comment so the values can be turned back into physical units.
#include <string>

#include "export/export_types.h"

namespace vq::exporting {

// The comment stored in the file: the program, the rate, and per channel the trace, the
// acquisition channel, its label and "value = raw x anaMax / digMax unit".
std::string WavComment(const TraceExport& data);

// Frames: the longest span of the traces; a trace without a sample at a frame writes 0. Values
// outside 16 bits are written at the nearest limit and counted in `clipped`.
ExportResult WriteTraceWav(const std::string& path, const TraceExport& data,
                           const ProgressFn& progress = {});

}  // namespace vq::exporting
