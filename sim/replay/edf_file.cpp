/*
 * Plays an EDF or BDF file through EDFlib as raw digital values, with a scale and an offset for
 * each channel. OpenEdf opens and checks the file, picks the signals that share the first signal's
 * rate and hands the descriptor, EDFlib's handle and the picks to a CEdfRecording, which closes
 * both when destroyed. Init must follow construction, as it sets the channels, the rate and the
 * frame count that Read checks against. Read moves EDFlib's position in each signal, so two reads
 * of one recording must not overlap.
 */
#include "sim/replay/edf_file.h"

#include <edflib.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/replay/binary_recording.h"

namespace vq::sim::replay {

namespace {

// When an open fails, EDFlib leaves its error code in the header's filetype field, and that is the
// value passed here.
std::string OpenError(int code) {
    switch (code) {
        case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY:
            return "cannot open: no such file";
        case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS:
            return "not a valid EDF/BDF file (format errors in its header or size)";
        case EDFLIB_FILE_READ_ERROR:
            return "cannot read the file";
        case EDFLIB_FILE_IS_DISCONTINUOUS:
            return "a discontinuous EDF+D/BDF+D file";
        default:
            return "EDFlib cannot open it (error " + std::to_string(code) + ")";
    }
}

// uV per unit of an EDF physical dimension; 0 when it is not a voltage.
double MicrovoltsPer(const char* dimension) {
    // EDF pads its text fields with spaces, which would defeat the comparisons below.
    std::string d(dimension);
    while (!d.empty() && d.back() == ' ') {
        d.pop_back();
    }
    // The micro sign is accepted as a plain u, as the single Latin-1 byte and as the two bytes of
    // UTF-8.
    if (d == "uV" || d == "\xb5V" || d == "\xc2\xb5V") {
        return 1.0;
    }
    if (d == "mV") {
        return 1e3;
    }
    if (d == "V") {
        return 1e6;
    }
    if (d == "nV") {
        return 1e-3;
    }
    return 0.0;
}

// Turns EDFlib's signal-by-signal reading into interleaved frames: channel k of the recording is
// signal m_signals[k] of the file, so channel numbers shift when signals are left out.
class CEdfRecording : public CRecording {
  public:
    CEdfRecording(const std::string& path, int fd, int handle, std::vector<int> signals)
        : m_fd(fd), m_handle(handle), m_signals(std::move(signals)) {
        m_path = path;
    }
    ~CEdfRecording() override {
        edfclose_file(m_handle);
        ::close(m_fd);
    }

    void Init(const edf_hdr_struct& h, double rate, std::uint64_t frames, std::string warning) {
        // Relies on EDFlib's numbering, in which both BDF types come after the EDF ones.
        m_format = h.filetype >= EDFLIB_FILETYPE_BDF ? "BDF" : "EDF";
        if (h.filetype == EDFLIB_FILETYPE_EDFPLUS || h.filetype == EDFLIB_FILETYPE_BDFPLUS) {
            m_format += "+";
        }
        m_rate = rate;
        m_frames = frames;
        m_warning = std::move(warning);
        for (int s : m_signals) {
            const edf_param_struct& p = h.signalparam[s];
            RecordingChannel ch;
            ch.name = p.label;
            while (!ch.name.empty() && ch.name.back() == ' ') {
                ch.name.pop_back();
            }
            const double unit = MicrovoltsPer(p.physdimension);
            ch.kind = unit > 0 ? ChannelKind::Electrode : ChannelKind::Analog;
            // Non-voltage signals play as their physical value in units of 1 uV.
            const double perBit =
                (p.phys_max - p.phys_min) / (static_cast<double>(p.dig_max) - p.dig_min);
            // For 0 to 10 mV over the digital range -1000 to 1000, a step is 10 / 2000 = 0.005 mV,
            // or 5 uV, and the offset is (0 + 1000 * 0.005) * 1000 = 5000 uV. Raw -1000 then gives
            // -5000 + 5000 = 0 uV.
            ch.uvPerBit = perBit * (unit > 0 ? unit : 1.0);
            ch.offsetUv = (p.phys_min - p.dig_min * perBit) * (unit > 0 ? unit : 1.0);
            // Rounding can leave a tiny remainder where the offset is really 0. The absolute
            // values matter because a signal with its physical limits reversed has a negative
            // scale.
            if (std::fabs(ch.offsetUv) < 1e-9 * std::fabs(ch.uvPerBit)) {
                ch.offsetUv = 0.0;
            }
            ch.rawMin = p.dig_min;
            ch.rawMax = p.dig_max;
            m_channels.push_back(ch);
        }
    }

    bool Read(std::uint64_t first, std::size_t count, std::int32_t* out,
              std::string* error) override {
        if (first > m_frames || count > m_frames - first) {
            *error = "read outside the recording";
            return false;
        }
        // Holds one signal at a time, since EDFlib delivers each signal separately; the loop below
        // spreads it over that signal's column.
        m_buffer.resize(count);
        const std::size_t stride = m_signals.size();
        for (std::size_t k = 0; k < m_signals.size(); ++k) {
            // EDFlib keeps a position per signal, so each one is sought before it is read. A short
            // read counts as a failure, and the columns of earlier signals are already written by
            // then.
            if (edfseek(m_handle, m_signals[k], static_cast<long long>(first), EDFSEEK_SET) < 0 ||
                edfread_digital_samples(m_handle, m_signals[k], static_cast<int>(count),
                                        m_buffer.data()) != static_cast<int>(count)) {
                *error = "cannot read " + m_path;
                return false;
            }
            for (std::size_t i = 0; i < count; ++i) {
                out[i * stride + k] = m_buffer[i];
            }
        }
        return true;
    }

  private:
    int m_fd;  // keeps the name EDFlib opened unique among the open files
    int m_handle;
    std::vector<int> m_signals;
    std::vector<int> m_buffer;
};

}  // namespace

// Until the recording takes them over, the descriptor and EDFlib's handle are closed by hand on
// each failure path; a new early return has to do the same.
std::unique_ptr<CRecording> OpenEdf(const std::string& path, std::string* error) {
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) {
        return nullptr;
    }
    auto header = std::make_unique<edf_hdr_struct>();
    std::memset(header.get(), 0, sizeof *header);
    // EDFlib opens by name: it is given the checked file's descriptor, not the path again.
    if (edfopen_file_readonly(DescriptorPath(fd).c_str(), header.get(),
                              EDFLIB_DO_NOT_READ_ANNOTATIONS) != 0) {
        ::close(fd);
        *error = OpenError(header->filetype);
        return nullptr;
    }
    const edf_hdr_struct& h = *header;
    // Signal 0 must exist because it sets the rate, and the record duration must be positive
    // because the rate is divided by it.
    if (h.edfsignals < 1 || h.edfsignals > EDFLIB_MAXSIGNALS || h.datarecord_duration <= 0) {
        edfclose_file(h.handle);
        ::close(fd);
        *error = "an EDF file without signals";
        return nullptr;
    }
    // One rate per stream: the signals at the first signal's rate play, the others do not.
    const int perRecord = h.signalparam[0].smp_in_datarecord;
    std::vector<int> signals;
    std::string warning;
    for (int s = 0; s < h.edfsignals; ++s) {
        const edf_param_struct& p = h.signalparam[s];
        // An empty digital range would make Init divide by 0, and equal physical limits would give
        // a scale of 0.
        if (p.smp_in_datarecord != perRecord || p.dig_max <= p.dig_min ||
            !(p.phys_max != p.phys_min)) {
            warning = "signals at another rate or without a digital range are left out";
            continue;
        }
        signals.push_back(s);
    }
    // The duration is in EDFlib's time units, EDFLIB_TIME_DIMENSION to the second: 256 samples in
    // a record of half a second make 512 Hz.
    const double rate = perRecord * static_cast<double>(EDFLIB_TIME_DIMENSION) /
                        static_cast<double>(h.datarecord_duration);
    // The picked signals have equally many samples per record, so the first signal's count holds
    // for all of them.
    const long long frames = h.signalparam[0].smp_in_file;
    // The rate is judged only when there are samples, so that a file without any gets the message
    // below instead.
    if (perRecord >= 1 && frames > 0 && !RateInBounds(rate)) {
        edfclose_file(h.handle);
        ::close(fd);
        *error =
            RateOutOfBounds(rate) + " (" + std::to_string(perRecord) + " samples per data record)";
        return nullptr;
    }
    if (perRecord < 1 || frames <= 0) {
        edfclose_file(h.handle);
        ::close(fd);
        *error = "an EDF file without samples";
        return nullptr;
    }
    // From here the recording owns the descriptor and the handle, so nothing after this may close
    // them.
    auto rec = std::make_unique<CEdfRecording>(path, fd, h.handle, signals);
    rec->Init(h, rate, static_cast<std::uint64_t>(frames), warning);
    return rec;
}

}  // namespace vq::sim::replay
