#pragma once
// The File > Export commands as a service, for what reaches them from outside the window (the
// remote interface).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vq::exporting {

// SweepCsvRaw: the sweep on the screen as recorded, whatever display filter is drawn on it.
enum class ExportKind : std::uint8_t {
    SweepCsv,
    HistoryCsv,
    HistoryWav,
    SpectrumCsv,
    DisplayPng,
    SweepCsvRaw
};

// How a CSV export is laid out: as the user chose (File > Export > CSV as a table, kept in the
// profile), or as a script asks.
enum class CsvLayout : std::uint8_t { AsChosen, Notes, Table };

// The longest history a script may ask for, in seconds (what the histories keep).
inline constexpr int kMaxHistorySeconds = 300;

struct ExportWritten {
    std::uint64_t rows = 0;  // CSV rows after the header, WAV frames; 0 for PNG
    std::uint64_t clipped = 0;
};

// How an export in the background ended: what was written, or why nothing was.
struct ExportOutcome {
    std::optional<ExportWritten> written;
    std::string error;  // 'Unable to write "<path>": <reason>.' when it failed
};
using ExportDone = std::function<void(const ExportOutcome&)>;

class IExportService {
  public:
    virtual ~IExportService() = default;
    IExportService() = default;
    IExportService(const IExportService&) = delete;
    IExportService& operator=(const IExportService&) = delete;

    // The export as a script gives it: `path` instead of the file dialog, `seconds` (history
    // kinds; 0: all kept) instead of the question, and no progress dialog. What the command
    // would report is reported the same way. None when nothing was written.
    virtual std::optional<ExportWritten> ExportTo(ExportKind kind, const std::string& path,
                                                  int seconds, CsvLayout layout) = 0;

    // The same with the file written on a thread of its own, from the copy taken now, while
    // the event loop goes on. False when refused at once (reported as ExportTo reports it;
    // `done` is never called); else `done` is called once, later, on this thread.
    virtual bool ExportInBackground(ExportKind kind, const std::string& path, int seconds,
                                    CsvLayout layout, ExportDone done) = 0;
};

}  // namespace vq::exporting
