// Mutated NWB files: HDF5 reads them in the reader's own process, which a corrupt file may
// crash or hang; the simulator's side must refuse such a file with a reason, never crash,
// and play what it accepts.
#include <cstdint>

#include "fuzz_replay_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vq::fuzz::OpenAndPlay(vq::fuzz::PutFile("x.nwb", data, size), {});
    return 0;
}
