// Mutated recordings of every format read by a plain reader (HDF5's NWB has a target of its
// own): the first byte picks the format, the rest is its file or files; a length prefix
// splits the two files of the formats that have a header file beside their data.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_replay_files.h"

namespace {

// [16-bit length][first file][second file]; false when the input is too short to say.
bool Split(const std::uint8_t* data, std::size_t size, const std::string& first,
           const std::string& second) {
    if (size < 2) {
        return false;
    }
    const std::size_t length = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    vq::fuzz::PutFile(first, data + 2, length);
    vq::fuzz::PutFile(second, data + 2 + length, size - 2 - length);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    using vq::fuzz::PutFile;
    const std::uint8_t format = data[0];
    ++data;
    --size;
    vq::fuzz::ClearScratch();
    const std::string dir = vq::fuzz::ScratchDir();
    vq::sim::replay::RecordingOptions options;
    std::string path;
    switch (format % 9) {
        case 0:
            path = PutFile("x.edf", data, size);
            break;
        case 1:
            path = PutFile("x.bdf", data, size);
            break;
        case 2:
            path = PutFile("x.rhd", data, size);
            break;
        case 3:
            path = PutFile("legacy/100_CH1.continuous", data, size);
            break;
        case 4:
            path = PutFile("sound", data, size);  // no known name: libsndfile's detection
            break;
        case 5:
            if (!Split(data, size, "run.ap.meta", "run.ap.bin")) {
                return 0;
            }
            path = dir + "/run.ap.bin";
            break;
        case 6:
            if (!Split(data, size, "oe/structure.oebin",
                       "oe/continuous/Rhythm_FPGA-100.0/continuous.dat")) {
                return 0;
            }
            path = dir + "/oe";
            break;
        case 7:
            if (!Split(data, size, "intan/info.rhd", "intan/amplifier.dat")) {
                return 0;
            }
            path = dir + "/intan";
            break;
        default: {
            // Raw int16 with the options from the input: any rate and channel count.
            if (size < 10) {
                return 0;
            }
            std::memcpy(&options.rawRate, data, 8);
            options.rawChannels = data[8] | (data[9] << 8);
            options.rawUvPerBit = 0.25;
            path = PutFile("raw.i16", data + 10, size - 10);
            break;
        }
    }
    vq::fuzz::OpenAndPlay(path, options);
    return 0;
}
