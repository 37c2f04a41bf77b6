#pragma once
// Recording files written from fuzz input into a folder of this process, opened through the
// same door as --replay and played for a few thousand ticks: whatever the bytes, the reader
// and the replay neither crash nor read out of bounds, and what they accept is sane.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz_replay_headers.h"
#include "sim/replay/recording.h"
#include "sim/replay/replay_plan.h"
#include "sim/replay/replay_source.h"

namespace vq::fuzz {

// This process's folder, removed at exit (the name outlives the static destructors that run
// before the exit handler).
inline const std::string& ScratchDir() {
    static const std::string* const dir = [] {
        auto* d = new std::string((std::filesystem::temp_directory_path() /
                                   ("vq-fuzz-" + std::to_string(static_cast<long>(getpid()))))
                                      .string());
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchDir(), ec);
        });
        return d;
    }();
    return *dir;
}

// A file of the scratch folder (its folders made) holding `size` bytes.
inline std::string PutFile(const std::string& relative, const std::uint8_t* data,
                           std::size_t size) {
    const std::filesystem::path path = std::filesystem::path(ScratchDir()) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
}

inline void ClearScratch() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(ScratchDir(), ec)) {
        std::filesystem::remove_all(e.path(), ec);
    }
}

// An opened recording (or the reason it was refused) must keep to the bounds, read its first
// and last frames, and play: the first ticks prepared, every filled channel sampled in every
// group.
inline void Play(std::unique_ptr<sim::replay::CRecording> rec, const std::string& error) {
    // VQ_FUZZ_VERBOSE=1 says why an input is refused (to check that a seed opens).
    static const bool verbose = std::getenv("VQ_FUZZ_VERBOSE") != nullptr;
    if (!rec) {
        if (error.empty()) {
            std::abort();
        }
        if (verbose) {
            std::fprintf(stderr, "refused: %s\n", error.c_str());
        }
        return;
    }
    if (verbose) {
        std::fprintf(stderr, "opened: %s, %zu channels at %g Hz, %llu frames\n",
                     rec->Format().c_str(), rec->Channels().size(), rec->SampleRate(),
                     static_cast<unsigned long long>(rec->Frames()));
    }
    std::string why;
    if (!sim::replay::CheckRecordingBounds(*rec, &why)) {
        std::abort();
    }
    CheckChannels(rec->Channels());
    const std::size_t width = rec->Channels().size();
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(rec->Frames(), 64));
    std::vector<std::int32_t> frames(count * width);
    rec->Read(0, count, frames.data(), &why);
    rec->Read(rec->Frames() - count, count, frames.data(), &why);
    const auto plan = sim::replay::PlanReplay(*rec, {}, &why);
    if (!plan) {
        return;
    }
    sim::replay::CReplaySource source(std::move(rec), *plan);
    for (std::uint64_t end = 1024; end <= 3 * 1024; end += 1024) {
        source.Prepare(end);
        for (std::uint32_t c = 1; c <= sim::replay::kReplayLanes; ++c) {
            if (source.Fills(c)) {
                for (std::uint32_t g = 1; g <= 5; ++g) {
                    (void)source.Sample(c, g, end - 1);
                }
            }
        }
    }
}

// Opens `path` as --replay would, and plays it.
inline void OpenAndPlay(const std::string& path, const sim::replay::RecordingOptions& options) {
    std::string error;
    std::unique_ptr<sim::replay::CRecording> rec =
        sim::replay::OpenRecording(path, options, &error);
    Play(std::move(rec), error);
}

}  // namespace vq::fuzz
