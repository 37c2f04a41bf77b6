#pragma once
// NWB 2 files (HDF5). The HDF5 library is not safe on hostile files, so it runs in a reading
// process of its own (forked at open): a file that makes it crash, loop or exhaust memory ends
// that process, and the simulator reports the file as unreadable. The simulator trusts nothing
// that process sends: every count and size is checked before it is used.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/replay/recording.h"

namespace vq::sim::replay {

// How long the reading process may take to open the file and to answer a read before the file
// is taken for one that hangs HDF5.
struct NwbPatience {
    std::chrono::milliseconds open{30000};
    std::chrono::milliseconds read{10000};
};

std::unique_ptr<CRecording> OpenNwb(const std::string& path, std::string* error,
                                    NwbPatience patience = {});

// What the reading process reports of a file it can play.
struct NwbLayout {
    double rate = 0.0;
    std::uint64_t frames = 0;
    std::vector<RecordingChannel> channels;  // one per column of the data
};

// The reading process's report, as it travels between the processes. Decoding refuses
// anything out of bounds or malformed (exposed for the fuzz target).
std::vector<std::uint8_t> EncodeNwbLayout(const NwbLayout& layout);
std::optional<NwbLayout> DecodeNwbLayout(const std::uint8_t* bytes, std::size_t size,
                                         std::string* error);

}  // namespace vq::sim::replay
