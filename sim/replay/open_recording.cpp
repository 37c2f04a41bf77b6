// Format detection: by the raw options, by the folder's contents, by the file's name and the
// files beside it, and last by libsndfile's own detection.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "sim/replay/binary_recording.h"
#include "sim/replay/edf_file.h"
#include "sim/replay/intan.h"
#include "sim/replay/nwb_file.h"
#include "sim/replay/oe_binary.h"
#include "sim/replay/oe_legacy.h"
#include "sim/replay/recording.h"
#include "sim/replay/sound_file.h"
#include "sim/replay/spikeglx.h"

namespace vq::sim::replay {

namespace {

namespace fs = std::filesystem;

// Changes only ASCII letters, so the result does not depend on the locale and the other bytes of a
// UTF-8 name stay as they are.
std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

std::unique_ptr<CRecording> OpenRaw(const std::string& path, const RecordingOptions& o,
                                    std::string* error) {
    // The comparisons are negated so that NaN is refused too. OpenByFormat comes here as soon as
    // one raw option is set, so an incomplete set ends with this message and not in format
    // detection.
    if (!(o.rawRate > 0) || o.rawChannels == 0 || o.rawChannels > kMaxRecordingChannels ||
        !(o.rawUvPerBit > 0)) {
        *error = "raw replay needs --raw-rate, --raw-channels (1.." +
                 std::to_string(kMaxRecordingChannels) + ") and --raw-uv-per-bit";
        return nullptr;
    }
    // OpenRecording tests the rate again, but here the message can name the option, and nothing
    // has been opened yet.
    if (!RateInBounds(o.rawRate)) {
        *error = "--raw-rate: " + RateOutOfBounds(o.rawRate);
        return nullptr;
    }
    std::vector<RecordingChannel> channels(o.rawChannels);
    for (std::uint32_t c = 0; c < o.rawChannels; ++c) {
        channels[c].name = "raw" + std::to_string(c + 1);
        channels[c].uvPerBit = o.rawUvPerBit;
    }
    BinaryPart part{path, o.rawOffset, o.rawChannels, SampleType::Int16Le};
    return CBinaryRecording::Open(path, "raw int16", o.rawRate, {part}, std::move(channels), 0,
                                  error);
}

// A folder holding a recording somewhere below it (the sample's experiment1/recording1).
std::string FindBelow(const fs::path& folder, const std::string& name, int depth) {
    std::error_code ec;
    // The folder itself is tried before its children. `depth` counts the levels still allowed
    // below it: with 3, folder/a/b/c/name is found and anything deeper is not.
    if (fs::exists(folder / name, ec)) {
        return (folder / name).string();
    }
    if (depth == 0) {
        return {};
    }
    std::vector<fs::path> children;
    // A folder that cannot be opened gives an end iterator, so it counts as one without children.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec)) {
            children.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the same recording win each time. The order is
    // by text, so experiment10 comes before experiment2.
    std::sort(children.begin(), children.end());
    // Depth first: a match deep inside an earlier child wins over a shallow one in a later child.
    for (const fs::path& c : children) {
        std::string found = FindBelow(c, name, depth - 1);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

bool HasContinuousFiles(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (Lower(entry.path().extension().string()) == ".continuous") {
            return true;
        }
    }
    return false;
}

std::unique_ptr<CRecording> OpenByFormat(const std::string& path, const RecordingOptions& options,
                                         std::string* error) {
    std::error_code ec;
    const fs::path p(path);
    struct stat node {};
    // lstat looks at the node itself while exists follows links, so a link that leads nowhere
    // fails here as well.
    if (::lstat(path.c_str(), &node) != 0 || !fs::exists(p, ec)) {
        *error = "cannot open: no such file or folder";
        return nullptr;
    }
    // A folder may be reached through a link; a file is taken only as itself, and never a FIFO
    // or a device, which would block or be consumed by reading it.
    const bool folder = fs::is_directory(p, ec);
    // is_directory follows links and node.st_mode does not: a link to a folder passes, a link to a
    // regular file is refused.
    if (!folder && !S_ISREG(node.st_mode)) {
        FileSize(path, error);  // says what the node is
        return nullptr;
    }
    // This stands before all detection, so raw options win over whatever the name or the contents
    // suggest.
    if (options.rawRate > 0 || options.rawChannels > 0 || options.rawUvPerBit > 0) {
        return OpenRaw(path, options, error);
    }
    if (folder) {
        // The order decides for a folder that matches more than one format: structure.oebin first,
        // searched three levels down, then .continuous files, then info.rhd, both looked for in
        // the folder itself only.
        if (const std::string oebin = FindBelow(p, "structure.oebin", 3); !oebin.empty()) {
            return OpenOeBinary(oebin, options.stream, error);
        }
        if (HasContinuousFiles(p)) {
            return OpenOeLegacy(path, error);
        }
        if (fs::exists(p / "info.rhd", ec)) {
            return OpenIntan((p / "info.rhd").string(), error);
        }
        *error = "a folder without a recording of a known format";
        return nullptr;
    }
    const std::string ext = Lower(p.extension().string());
    const std::string name = Lower(p.filename().string());
    // Three parents up from rec/continuous/stream/continuous.dat is rec, where structure.oebin
    // lies. This has to come before the general .dat test below.
    if (name == "structure.oebin" ||
        (name == "continuous.dat" &&
         fs::exists(p.parent_path().parent_path().parent_path() / "structure.oebin", ec))) {
        return OpenOeBinary(path, options.stream, error);
    }
    if (ext == ".continuous") {
        // One file stands for its whole folder. A bare file name has an empty parent, which
        // becomes the current folder.
        return OpenOeLegacy(p.parent_path().empty() ? "." : p.parent_path().string(), error);
    }
    if (ext == ".rhd") {
        return OpenIntan(path, error);
    }
    // A .dat file without info.rhd beside it falls through to libsndfile.
    if (ext == ".dat" && fs::exists(p.parent_path() / "info.rhd", ec)) {
        return OpenIntan((p.parent_path() / "info.rhd").string(), error);
    }
    if (ext == ".bin" || ext == ".meta") {
        return OpenSpikeGlx(path, error);
    }
    if (ext == ".edf" || ext == ".bdf") {
        return OpenEdf(path, error);
    }
    if (ext == ".nwb") {
        return OpenNwb(path, error);
    }
    std::int64_t size = FileSize(path, error);
    if (size < 0) {
        return nullptr;
    }
    return OpenSoundFile(path, error);
}

}  // namespace

std::unique_ptr<CRecording> OpenRecording(const std::string& path, const RecordingOptions& options,
                                          std::string* error) {
    // The bounds are tested here once for all formats. On a null result the reader's own error
    // stays; a recording out of bounds is closed when the pointer goes out of scope.
    std::unique_ptr<CRecording> recording = OpenByFormat(path, options, error);
    if (recording && !CheckRecordingBounds(*recording, error)) {
        return nullptr;
    }
    return recording;
}

}  // namespace vq::sim::replay
