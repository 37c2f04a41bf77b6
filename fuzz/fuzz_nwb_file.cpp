// Mutated NWB files: HDF5 reads them in the reader's own process, which a corrupt file may
// crash or hang; the simulator's side must refuse such a file with a reason, never crash,
// and play what it accepts. A hang is given 2 s, not the simulator's 30, to keep the
// fuzzing going.
#include <cstdint>

#include "fuzz_replay_files.h"
#include "sim/replay/nwb_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = vq::fuzz::PutFile("x.nwb", data, size);
    vq::sim::replay::NwbPatience patience;
    patience.open = std::chrono::milliseconds(2000);
    patience.read = std::chrono::milliseconds(2000);
    std::string error;
    auto rec = vq::sim::replay::OpenNwb(path, &error, patience);
    if (rec && !vq::sim::replay::CheckRecordingBounds(*rec, &error)) {
        rec.reset();
    }
    vq::fuzz::Play(std::move(rec), error);
    return 0;
}
