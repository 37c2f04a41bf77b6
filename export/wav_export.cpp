/*
 * Writes the raw samples of the traces as a 16-bit WAV, one channel per trace, with the scaling to
 * physical units in the comment string. libsndfile does the formatting and reaches the temporary
 * file of CExportFile through the Device callbacks, which note the first failed write in a
 * WriteTarget. The sound file has to be closed before the save file is committed or cancelled,
 * because closing still writes through the device.
 */
#include "export/wav_export.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "export/csv_text.h"
#include "export/export_file.h"

namespace vq::exporting {

namespace {

// Also the distance between progress calls, and so how soon a cancel takes effect.
constexpr std::int64_t kFramesPerBlock = 8192;

// The system's reason for a failed write, kept for the report: libsndfile's own text only says
// that a write was short.
struct WriteTarget {
    QSaveFile* file = nullptr;
    int failedErrno = 0;
    bool failed = false;
};

// libsndfile writes through the save file, so the WAV goes to the temporary file too.
QSaveFile* Device(void* user) {
    return static_cast<WriteTarget*>(user)->file;
}
sf_count_t DeviceLength(void* user) {
    return Device(user)->size();
}
sf_count_t DeviceSeek(sf_count_t offset, int whence, void* user) {
    QSaveFile* f = Device(user);
    // For SEEK_SET the offset is already the absolute position. Example: -4 from the end of 44
    // bytes gives 40.
    qint64 to = offset;
    if (whence == SEEK_CUR) {
        to += f->pos();
    } else if (whence == SEEK_END) {
        to += f->size();
    }
    if (to < 0 || !f->seek(to)) {
        return -1;
    }
    return f->pos();
}
sf_count_t DeviceRead(void* /*ptr*/, sf_count_t /*count*/, void* /*user*/) {
    return 0;  // write only
}
sf_count_t DeviceWrite(const void* ptr, sf_count_t count, void* user) {
    auto* target = static_cast<WriteTarget*>(user);
    // Cleared first, so that a value left by an earlier call is not reported as the reason for
    // this write.
    errno = 0;
    const qint64 n = target->file->write(static_cast<const char*>(ptr), count);
    // Only the first failure is kept; libsndfile may go on writing after it, for instance when
    // closing, and that would replace the real reason.
    if (n != count && !target->failed) {
        target->failed = true;
        target->failedErrno = errno;
    }
    // Qt reports an error as -1, while libsndfile expects the number of bytes written.
    return n < 0 ? 0 : n;
}
sf_count_t DeviceTell(void* user) {
    return Device(user)->pos();
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// The device's reason when a write failed (a full disk), else libsndfile's.
std::string Reason(CExportFile& file, const WriteTarget& target, const char* sndReason) {
    if (target.failed) {
        return file.WriteFailureReason(target.failedErrno);
    }
    return sndReason;
}

ExportResult Failed(const std::string& error) {
    ExportResult r;
    r.status = ExportResult::Status::Failed;
    r.error = error;
    return r;
}

}  // namespace

std::string WavComment(const TraceExport& data) {
    std::string c = CleanText(data.program) + "; raw A/D values at " +
                    std::to_string(measure::kSampleRate) + " Hz; start: history index " +
                    std::to_string(data.start);
    for (std::size_t i = 0; i < data.traces.size(); ++i) {
        const ExportTrace& t = data.traces[i];
        // Quotes in the label become blanks, because the label itself stands in quotes. With 8191
        // / 32767 uV, a raw value of 32767 reads as 8191 uV.
        c += "; channel " + std::to_string(i + 1) + " = " + TraceName(t.trace) +
             ", acquisition channel " + std::to_string(t.channel) + " \"" +
             CleanText(t.label, "\"") + "\": value = raw x " + std::to_string(t.scale.anaMax) +
             " / " + std::to_string(t.scale.digMax) + " " + CleanText(t.scale.unit);
    }
    return c;
}

ExportResult WriteTraceWav(const std::string& path, const TraceExport& data,
                           const ProgressFn& progress) {
    if (data.traces.empty()) {
        return Failed("Unable to write \"" + path + "\": no trace is switched on.");
    }
    // Nothing goes through CExportFile::Write here, so its buffer stays empty and the device can
    // be handed over without a Flush.
    CExportFile file(path);
    if (!file.Open()) {
        return Failed(file.Error());
    }
    SF_VIRTUAL_IO io{DeviceLength, DeviceSeek, DeviceRead, DeviceWrite, DeviceTell};
    SF_INFO info{};
    info.samplerate = static_cast<int>(measure::kSampleRate);
    info.channels = static_cast<int>(data.traces.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // Declared before `snd`, so it is destroyed after it: the closing writes still use it.
    WriteTarget target{&file.Device()};
    std::unique_ptr<SNDFILE, SndFileCloser> snd(sf_open_virtual(&io, SFM_WRITE, &info, &target));
    if (!snd) {
        file.Fail(Reason(file, target, sf_strerror(nullptr)));
        file.Cancel();
        return Failed(file.Error());
    }
    const std::string comment = WavComment(data);
    sf_set_string(snd.get(), SF_STR_COMMENT, comment.c_str());
    sf_set_string(snd.get(), SF_STR_SOFTWARE, CleanText(data.program).c_str());

    std::int64_t frames = 0;
    // The longest trace sets the length; shorter ones are filled up with 0 below.
    for (const ExportTrace& t : data.traces) {
        frames = std::max(frames, t.samples.Length());
    }
    ExportResult result;
    const std::size_t channels = data.traces.size();
    std::vector<short> block;
    block.reserve(static_cast<std::size_t>(kFramesPerBlock) * channels);
    const auto total = static_cast<std::uint64_t>(frames);
    for (std::int64_t f0 = 0; f0 < frames; f0 += kFramesPerBlock) {
        if (progress && !progress(static_cast<std::uint64_t>(f0), total)) {
            // Close first: sf_close still writes to the device, which Cancel then discards.
            snd.reset();
            file.Cancel();
            result.status = ExportResult::Status::Cancelled;
            return result;
        }
        // The last block may be short: 20000 frames give 8192, 8192 and 3616.
        const std::int64_t n = std::min(kFramesPerBlock, frames - f0);
        block.clear();
        for (std::int64_t f = f0; f < f0 + n; ++f) {
            for (const ExportTrace& t : data.traces) {
                const std::int32_t s = t.samples.At(f).value_or(0);
                const std::int32_t c = std::clamp<std::int32_t>(
                    s, std::numeric_limits<short>::min(), std::numeric_limits<short>::max());
                // Counts single samples, not frames: 40000 is written as 32767 and adds 1, and two
                // channels outside the range in one frame add 2.
                result.clipped += c != s ? 1 : 0;
                block.push_back(static_cast<short>(c));
            }
        }
        // Counted in frames: with two channels, n frames take 2n values from the block.
        if (sf_writef_short(snd.get(), block.data(), n) != n) {
            file.Fail(Reason(file, target, sf_strerror(snd.get())));
            break;
        }
    }
    // Closing writes the final header sizes through the device.
    const int closed = sf_close(snd.release());
    if (closed != 0) {
        file.Fail(Reason(file, target, sf_error_number(closed)));
    }
    // The last chance to cancel: the data is complete, but the target is not replaced yet. Skipped
    // after a failure, so that the failure is reported and not a cancel.
    if (progress && !file.Failed() && !progress(total, total)) {
        file.Cancel();
        result.status = ExportResult::Status::Cancelled;
        return result;
    }
    // Also the way out after a failed write: with an error recorded, Commit discards the temporary
    // file and returns false.
    if (!file.Commit()) {
        return Failed(file.Error());
    }
    result.rows = total;
    return result;
}

}  // namespace vq::exporting
